/*
 * Memory for named data blocks, the typed views that read them, and the counted handles that keep
 * views alive. A size request is only stored in the DataRef; allocate() carries it out, taking
 * memory from the counted heap functions at the top. Views cache size, channel count and sample
 * pointer, so an update() has to follow whatever changes the reference. A handle deletes its view
 * with the last count, but the view merely points at its DataRef, which must outlive it.
 */
#include "runtime/DataRef.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace PRT {

namespace {
// Relaxed order is enough: the counter is a mere tally and publishes no other data.
std::atomic<std::int64_t> liveBlocks{0};
}

void* allocateZeroedBlock(std::uint64_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void* block = std::calloc(static_cast<std::size_t>(bytes), 1);
    if (block == nullptr)
        throw std::bad_alloc();
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void freeBlock(void* block) noexcept
{
    // Null was never counted by allocateZeroedBlock, so it must not lower the tally.
    if (block == nullptr)
        return;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

std::int64_t liveHeapBlocks() noexcept { return liveBlocks.load(std::memory_order_relaxed); }

// The member defaults come first, so the assignment finds no owned block to release.
DataRef::DataRef(DataRef&& other) noexcept { *this = std::move(other); }

DataRef& DataRef::operator=(DataRef&& other) noexcept
{
    if (this == &other)
        return *this;
    // The block this reference owned would otherwise be lost.
    releaseData();
    name_ = std::exchange(other.name_, nullptr);
    file_ = std::exchange(other.file_, nullptr);
    kind_ = std::exchange(other.kind_, nullptr);
    size_ = std::exchange(other.size_, 0);
    requestedSize_ = std::exchange(other.requestedSize_, 0);
    allocatedSize_ = std::exchange(other.allocatedSize_, 0);
    data_ = std::exchange(other.data_, nullptr);
    // The touched and internal flags and the type are copied, so `other` keeps its own.
    touched_ = other.touched_;
    owned_ = std::exchange(other.owned_, false);
    internal_ = other.internal_;
    index_ = std::exchange(other.index_, -1);
    type_ = other.type_;
    return *this;
}

DataRef::~DataRef() { releaseData(); }

void DataRef::releaseData() noexcept
{
    if (owned_ && data_ != nullptr)
        freeBlock(data_);
    // A borrowed block keeps its pointer and sizes here.
    if (owned_) {
        data_ = nullptr;
        size_ = 0;
        allocatedSize_ = 0;
    }
    owned_ = false;
}

void DataRef::allocate()
{
    const std::uint64_t n = requestedSize_;
    if (n == 0)
        return;
    if (owned_ && data_ != nullptr && allocatedSize_ >= n) {
        // After shrinking from 800 to 400 bytes the tail still holds old samples; growing again to
        // 640 clears bytes 400 to 639.
        if (size_ < n)
            std::memset(data_ + size_, 0, static_cast<std::size_t>(n - size_));
        size_ = n;
        return;
    }
    // Allocating before any field changes means a bad_alloc leaves the old block in place.
    char* block = static_cast<char*>(allocateZeroedBlock(n));
    if (owned_ && data_ != nullptr) {
        const std::uint64_t kept = size_ < n ? size_ : n;
        std::memcpy(block, data_, static_cast<std::size_t>(kept));
        freeBlock(data_);
        fresh_ = false;
    } else {
        // A borrowed block stays with its lender; nothing is carried over.
        fresh_ = true;
    }
    data_ = block;
    allocatedSize_ = n;
    size_ = n;
    owned_ = true;
}

// ---- views -----------------------------------------------------------------

DataView::DataView(DataRef& ref) noexcept : size_(ref.getSize() / 8), ref_(&ref) {}

void DataView::update() noexcept { size_ = ref_->getSize() / 8; }

DataView* DataView::refresh()
{
    ref_->allocate();
    update();
    return this;
}

void DataView::setSize(std::uint64_t count)
{
    ref_->setRequestedSize(count * 8);
    ref_->allocate();
    update();
}

InterleavedAudioBuffer::InterleavedAudioBuffer(DataRef& ref) noexcept : DataView(ref)
{
    InterleavedAudioBuffer::update();
}

void InterleavedAudioBuffer::update() noexcept
{
    channels_ = ref_->getType().channels;
    data_ = reinterpret_cast<double*>(ref_->getData());
    // Size in frames: 3200 bytes in 2 channels give 200. Zero channels would divide by zero.
    size_ = channels_ == 0 ? 0 : ref_->getSize() / 8 / channels_;
}

DataView* InterleavedAudioBuffer::refresh()
{
    // Without a channel request, even a pending size request stays undone.
    if (requestedChannels_ == 0)
        return this;
    // allocate() carries old bytes over, and samples interleaved for another channel count would
    // land in the wrong frames.
    if (channels_ != 0 && channels_ != requestedChannels_ && ref_->getData() != nullptr)
        std::memset(ref_->getData(), 0, static_cast<std::size_t>(ref_->getSize()));
    ref_->setChannels(requestedChannels_);
    update();
    ref_->allocate();
    // allocate() may have moved the block, so the cached pointer and size are read again.
    update();
    return this;
}

void InterleavedAudioBuffer::setSize(std::uint64_t frames)
{
    ref_->setRequestedSize(frames * channels_ * 8);
    ref_->allocate();
    update();
}

void InterleavedAudioBuffer::setChannels(std::uint64_t count)
{
    if (count == channels_)
        return;
    // Saved first because update() recounts with the new channels: 100 frames of 2 channels (1600
    // bytes) would read as 50 frames of 4, while the request must be 100 * 4 * 8 = 3200 bytes.
    const std::uint64_t frames = size_;
    ref_->setChannels(count);
    update();
    // Dropping the owned block first makes allocate() deliver zeroed memory instead of copying old
    // samples.
    ref_->releaseData();
    ref_->setRequestedSize(frames * count * 8);
    ref_->allocate();
    update();
}

Float64Buffer::Float64Buffer(DataRef& ref) noexcept : InterleavedAudioBuffer(ref)
{
    if (ref.getType().type == DataType::Untyped)
        ref.setType(DataType{DataType::Float64AudioBuffer, 0, 44100.0});
    // setType may have replaced the channel count the base constructor cached.
    InterleavedAudioBuffer::update();
}

Float64Buffer* Float64Buffer::refresh()
{
    InterleavedAudioBuffer::refresh();
    return this;
}

// ---- handles -----------------------------------------------------------------

DataViewRef::DataViewRef(Float64Buffer* view) noexcept { assign(view); }

DataViewRef::DataViewRef(const DataViewRef& other) noexcept { assign(other.view_); }

DataViewRef& DataViewRef::operator=(const DataViewRef& other) noexcept
{
    if (this != &other)
        assign(other.view_);
    return *this;
}

DataViewRef& DataViewRef::operator=(Float64Buffer* view) noexcept
{
    assign(view);
    return *this;
}

DataViewRef::~DataViewRef()
{
    release(view_);
    view_ = nullptr;
}

void DataViewRef::assign(Float64Buffer* view) noexcept
{
    if (view == view_)
        return;
    // Raise first: releasing the own view may otherwise delete the new one
    // when both are the same object reached another way.
    if (view != nullptr)
        view->retain();
    release(view_);
    view_ = view;
}

void DataViewRef::release(Float64Buffer* view) noexcept
{
    if (view != nullptr && view->releaseOne())
        delete view;
}

} // namespace PRT
