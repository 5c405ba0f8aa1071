#pragma once

#include "runtime/DataRef.h"
#include "runtime/String.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace PRT {

// Called with a reference's name and a block it borrowed when that block is
// replaced, so its lender can free it.
using DataRefReleaseCallback = std::function<void(const char* name, char* data)>;

// The engine's record of a reference a host may fill with data of its own.
//
// A block the host lends is given back through the release callback exactly
// once: when the host replaces it, when the reference it was lent to goes away
// with a patcher, or when the engine is destroyed. The record remembers the
// lent block itself, so a patcher that reallocates its reference or a
// replacement of the patcher neither loses it nor gives it back twice.
class ExternalDataRef {
public:
    ExternalDataRef(std::int64_t index, DataRef* ref);

    // Hands `data` (borrowed, `size` bytes) to the reference. The block it
    // borrowed before goes back to its lender through the release callback;
    // a block it owned is freed. Throws std::runtime_error without a reference.
    void setData(char* data, std::uint64_t size);

    // Binds the record to the reference at `index` of a newly installed
    // patcher and copies its file and kind texts. A lent block that the new
    // reference does not hold goes back to its lender first.
    void bind(std::int64_t index, DataRef* ref);
    // Forgets the reference (its patcher is gone); a lent block stays
    // remembered until it is given back.
    void unbind() noexcept { ref_ = nullptr; }
    bool isBound() const noexcept { return ref_ != nullptr; }
    // Gives a lent block back through the release callback, once, and takes
    // it away from a bound reference that still holds it.
    void giveBackLentData();

    std::int64_t getIndex() const noexcept { return index_; }
    DataRef* getDataRef() const noexcept { return ref_; }
    const std::string& getName() const noexcept { return name_; }
    const std::string& getFile() const noexcept { return file_; }
    const std::string& getKind() const noexcept { return kind_; }
    char* getCurrentData() const noexcept { return currentData_; }
    // Whether the current data is a block lent by the host and not yet given
    // back.
    bool holdsLentData() const noexcept { return lent_ && currentData_ != nullptr; }
    // The content type code of the reference when it was bound (0 when
    // unbound). Kept here so the loader thread can test a type without
    // reading the reference, which the audio thread writes.
    std::uint32_t getBoundTypeCode() const noexcept { return ref_ != nullptr ? boundTypeCode_ : 0; }

    void setReleaseCallback(DataRefReleaseCallback callback) { releaseCallback_ = std::move(callback); }
    const DataRefReleaseCallback& getReleaseCallback() const noexcept { return releaseCallback_; }

private:
    std::int64_t index_;
    DataRef* ref_;
    std::string name_;
    std::string file_;
    std::string kind_;
    char* currentData_ = nullptr;
    DataRefReleaseCallback releaseCallback_;
    bool lent_ = false;
    std::uint32_t boundTypeCode_ = 0;
};

// An element of the engine's data-reference queue.
struct ExternalDataEvent {
    enum Kind : std::int32_t { SetData = 1, Release = 2 };

    ExternalDataEvent() = default;
    ExternalDataEvent(std::shared_ptr<String> refName, char* newData, std::uint64_t newSize, DataType newType,
                      DataRefReleaseCallback release)
        : name(std::move(refName)), data(newData), size(newSize), type(newType), releaseCallback(std::move(release))
    {}

    std::shared_ptr<String> name;
    char* data = nullptr;
    std::uint64_t size = 0;
    DataType type{};
    std::int32_t kind = SetData;
    DataRefReleaseCallback releaseCallback;
};

} // namespace PRT
