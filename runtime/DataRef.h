#pragma once

#include <cstdint>

namespace PRT {

// Content type of a data block.
struct DataType {
    enum Type : std::uint32_t {
        Untyped = 0,
        Float32AudioBuffer = 1,
        Float64AudioBuffer = 2,
        TypedArray = 4,
    };

    std::uint32_t type = Untyped;
    std::uint64_t channels = 0;
    double samplerate = 0;

    friend bool operator==(const DataType&, const DataType&) = default;
};

// Heap blocks that travel between the runtime's records (data references,
// state values, buffers) all come from here, so any of them may free a block
// another one allocated.
void* allocateZeroedBlock(std::uint64_t bytes);
void freeBlock(void* block) noexcept;
// Blocks from allocateZeroedBlock not yet freed: lets tests prove that no
// record leaks or double-frees its block.
std::int64_t liveHeapBlocks() noexcept;

class ExternalDataRef;

// A named block of memory that a patcher owns or borrows. The texts are not
// owned: they point at constants of the patcher (or the lender's strings).
class DataRef {
public:
    DataRef() = default;
    DataRef(const DataRef&) = delete;
    DataRef& operator=(const DataRef&) = delete;
    DataRef(DataRef&& other) noexcept;
    // Takes over every field of `other` (the own fresh flag stays), frees the
    // block this reference owned before and leaves `other` empty and unbound.
    DataRef& operator=(DataRef&& other) noexcept;
    ~DataRef();

    // Brings the block to the requested size: nothing for 0; an owned block
    // large enough is reused (newly used bytes zeroed); otherwise a new
    // zero-filled block takes over the bytes in use of an owned old block.
    void allocate();

    const char* getName() const noexcept { return name_; }
    void setName(const char* name) noexcept { name_ = name; }
    const char* getFile() const noexcept { return file_; }
    void setFile(const char* file) noexcept { file_ = file; }
    const char* getKind() const noexcept { return kind_; }
    void setKind(const char* kind) noexcept { kind_ = kind; }

    std::uint64_t getSize() const noexcept { return size_; }
    std::uint64_t getRequestedSize() const noexcept { return requestedSize_; }
    void setRequestedSize(std::uint64_t bytes) noexcept { requestedSize_ = bytes; }
    // Raises the requested size to at least `bytes`.
    void requestSizeAtLeast(std::uint64_t bytes) noexcept
    {
        if (requestedSize_ < bytes)
            requestedSize_ = bytes;
    }
    std::uint64_t getAllocatedSize() const noexcept { return allocatedSize_; }
    char* getData() const noexcept { return data_; }

    bool isTouched() const noexcept { return touched_; }
    void setTouched(bool touched) noexcept { touched_ = touched; }
    bool isOwned() const noexcept { return owned_; }
    bool isFresh() const noexcept { return fresh_; }
    void setFresh(bool fresh) noexcept { fresh_ = fresh; }
    bool isInternal() const noexcept { return internal_; }
    void setInternal(bool internal) noexcept { internal_ = internal; }

    std::int64_t getIndex() const noexcept { return index_; }
    void setIndex(std::int64_t index) noexcept { index_ = index; }

    const DataType& getType() const noexcept { return type_; }
    void setType(const DataType& type) noexcept { type_ = type; }
    void setChannels(std::uint64_t channels) noexcept { type_.channels = channels; }

    // Frees an owned block and leaves the reference without one.
    void releaseData() noexcept;

private:
    friend class ExternalDataRef;

    const char* name_ = nullptr;
    const char* file_ = nullptr;
    const char* kind_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t requestedSize_ = 0;
    std::uint64_t allocatedSize_ = 0;
    char* data_ = nullptr;
    bool touched_ = false;
    bool owned_ = false;
    bool fresh_ = false;
    bool internal_ = false;
    std::int64_t index_ = -1;
    DataType type_{};
};

// A typed window on a reference, counted by the handles that share it.
// Element type double.
class DataView {
public:
    explicit DataView(DataRef& ref) noexcept;
    DataView(const DataView&) = delete;
    DataView& operator=(const DataView&) = delete;
    virtual ~DataView() = default;

    // Re-reads the cached fields from the reference.
    virtual void update() noexcept;
    // Carries out pending requests, allocates and updates; the caller rebinds
    // its handle to the returned view.
    virtual DataView* refresh();
    // Same as update: kept as its own entry so the operations keep their order.
    virtual void updateView() noexcept { update(); }
    // Requests `count` elements, allocates and updates.
    virtual void setSize(std::uint64_t count);

    std::uint64_t getSize() const noexcept { return size_; }
    DataRef& getRef() const noexcept { return *ref_; }
    std::int32_t getReferenceCount() const noexcept { return refCount_; }

    // Counting used by the handles; plain integers, audio thread only.
    void retain() noexcept { ++refCount_; }
    // Lowers the count; true when it reached 0.
    bool releaseOne() noexcept { return --refCount_ <= 0; }

protected:
    std::int32_t refCount_ = 0;
    std::uint64_t size_ = 0;
    DataRef* ref_;
};

// Interleaved 64-bit audio: the size counts frames.
class InterleavedAudioBuffer : public DataView {
public:
    explicit InterleavedAudioBuffer(DataRef& ref) noexcept;

    void update() noexcept override;
    DataView* refresh() override;
    void setSize(std::uint64_t frames) override;
    // Changes the channel count; the frame count stays, the samples do not.
    virtual void setChannels(std::uint64_t count);

    std::uint64_t getRequestedChannels() const noexcept { return requestedChannels_; }
    void setRequestedChannels(std::uint64_t channels) noexcept { requestedChannels_ = channels; }
    std::uint64_t getChannels() const noexcept { return channels_; }
    double* getSamples() const noexcept { return data_; }

    double& operator[](std::uint64_t index) noexcept { return data_[index]; }
    double operator[](std::uint64_t index) const noexcept { return data_[index]; }

protected:
    std::uint64_t requestedChannels_ = 0;
    std::uint64_t channels_ = 0;
    double* data_ = nullptr;
};

// The view of every delay line: an untyped reference it is made on becomes a
// 64-bit float audio buffer (0 channels, 44100 Hz).
class Float64Buffer : public InterleavedAudioBuffer {
public:
    explicit Float64Buffer(DataRef& ref) noexcept;

    // Same as the interleaved view's refresh, typed so a handle can rebind to it.
    Float64Buffer* refresh() override;
};

// Counted handle on a Float64Buffer. The last handle to let go deletes the
// view. The view pointer is never shared across threads.
class DataViewRef {
public:
    DataViewRef() noexcept = default;
    // Takes a new view (count 0 -> 1), or shares one already counted.
    explicit DataViewRef(Float64Buffer* view) noexcept;
    DataViewRef(const DataViewRef& other) noexcept;
    DataViewRef& operator=(const DataViewRef& other) noexcept;
    // Rebinds to `view` (as returned by refresh); same view: nothing changes.
    DataViewRef& operator=(Float64Buffer* view) noexcept;
    virtual ~DataViewRef();

    Float64Buffer* get() const noexcept { return view_; }
    Float64Buffer* operator->() const noexcept { return view_; }
    Float64Buffer& operator*() const noexcept { return *view_; }
    explicit operator bool() const noexcept { return view_ != nullptr; }

private:
    void assign(Float64Buffer* view) noexcept;
    static void release(Float64Buffer* view) noexcept;

    Float64Buffer* view_ = nullptr;
};

} // namespace PRT
