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
class ExternalDataRef {
public:
    ExternalDataRef(std::int64_t index, DataRef* ref);

    // Hands `data` (borrowed, `size` bytes) to the reference. The block it
    // borrowed before goes back to its lender through the release callback;
    // a block it owned is freed. Throws std::runtime_error without a reference.
    void setData(char* data, std::uint64_t size);

    std::int64_t getIndex() const noexcept { return index_; }
    DataRef* getDataRef() const noexcept { return ref_; }
    const std::string& getName() const noexcept { return name_; }
    const std::string& getFile() const noexcept { return file_; }
    const std::string& getKind() const noexcept { return kind_; }
    char* getCurrentData() const noexcept { return currentData_; }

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
};

// An element of the engine's data-reference queue.
struct ExternalDataEvent {
    enum Kind : std::int32_t { SetData = 1, Release = 2 };

    ExternalDataEvent() = default;
    ExternalDataEvent(std::shared_ptr<String> name, char* data, std::uint64_t size, DataType type,
                      DataRefReleaseCallback releaseCallback)
        : name(std::move(name)), data(data), size(size), type(type), releaseCallback(std::move(releaseCallback))
    {
    }

    std::shared_ptr<String> name;
    char* data = nullptr;
    std::uint64_t size = 0;
    DataType type{};
    std::int32_t kind = SetData;
    DataRefReleaseCallback releaseCallback;
};

} // namespace PRT
