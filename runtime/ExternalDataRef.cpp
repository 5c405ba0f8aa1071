#include "runtime/ExternalDataRef.h"

#include <stdexcept>

namespace PRT {

namespace {

std::string textOrEmpty(const char* text) { return text != nullptr ? text : ""; }

} // namespace

ExternalDataRef::ExternalDataRef(std::int64_t index, DataRef* ref)
    : index_(index), ref_(ref), name_(ref != nullptr ? textOrEmpty(ref->getName()) : ""),
      file_(ref != nullptr ? textOrEmpty(ref->getFile()) : ""),
      kind_(ref != nullptr ? textOrEmpty(ref->getKind()) : ""), currentData_(ref != nullptr ? ref->getData() : nullptr),
      boundTypeCode_(ref != nullptr ? ref->getType().type : 0)
{}

void ExternalDataRef::setData(char* data, std::uint64_t size)
{
    if (ref_ == nullptr)
        throw std::runtime_error("_dataRef must be non null");
    DataRef& ref = *ref_;
    // The block the host lent before goes back to it, whether or not the
    // reference still holds it (the patcher may have reallocated since).
    if (holdsLentData() && currentData_ != data) {
        if (releaseCallback_)
            releaseCallback_(name_.c_str(), currentData_);
        lent_ = false;
    }
    const bool sameBlock = ref.data_ == data;
    if (ref.owned_ && ref.data_ != nullptr && !sameBlock)
        freeBlock(ref.data_);
    // Handing a reference its own block back keeps it its own (freeing it
    // here would leave the reference on freed memory, dropping it would leak).
    const bool keepsOwnBlock = sameBlock && ref.owned_ && data != nullptr;
    ref.data_ = data;
    ref.size_ = size;
    ref.allocatedSize_ = size;
    ref.owned_ = keepsOwnBlock;
    if (currentData_ != data)
        lent_ = data != nullptr && !keepsOwnBlock;
    currentData_ = data;
}

void ExternalDataRef::bind(std::int64_t index, DataRef* ref)
{
    char* const held = ref != nullptr ? ref->getData() : nullptr;
    if (holdsLentData() && currentData_ != held) {
        if (releaseCallback_)
            releaseCallback_(name_.c_str(), currentData_);
        lent_ = false;
    }
    // A lent block the new reference took over (through the patcher's state)
    // stays lent; otherwise the record now names what the reference holds.
    if (!holdsLentData())
        currentData_ = held;
    index_ = index;
    ref_ = ref;
    file_ = ref != nullptr ? textOrEmpty(ref->getFile()) : "";
    kind_ = ref != nullptr ? textOrEmpty(ref->getKind()) : "";
    boundTypeCode_ = ref != nullptr ? ref->getType().type : 0;
}

void ExternalDataRef::giveBackLentData()
{
    if (!holdsLentData())
        return;
    char* const block = currentData_;
    if (ref_ != nullptr && ref_->data_ == block && !ref_->owned_) {
        ref_->data_ = nullptr;
        ref_->size_ = 0;
        ref_->allocatedSize_ = 0;
    }
    lent_ = false;
    currentData_ = nullptr;
    if (releaseCallback_)
        releaseCallback_(name_.c_str(), block);
}

} // namespace PRT
