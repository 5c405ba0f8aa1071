#include "runtime/ExternalDataRef.h"

#include <stdexcept>

namespace PRT {

ExternalDataRef::ExternalDataRef(std::int64_t index, DataRef* ref)
    : index_(index),
      ref_(ref),
      name_(ref != nullptr && ref->getName() != nullptr ? ref->getName() : ""),
      file_(ref != nullptr && ref->getFile() != nullptr ? ref->getFile() : ""),
      kind_(ref != nullptr && ref->getKind() != nullptr ? ref->getKind() : ""),
      currentData_(ref != nullptr ? ref->getData() : nullptr)
{
}

void ExternalDataRef::setData(char* data, std::uint64_t size)
{
    if (ref_ == nullptr)
        throw std::runtime_error("_dataRef must be non null");
    DataRef& ref = *ref_;
    // Only a borrowed block goes back to its lender; one the reference
    // allocated itself is its own to free.
    const bool sameBlock = ref.data_ == data;
    if (releaseCallback_ && ref.data_ != nullptr && !sameBlock && !ref.owned_)
        releaseCallback_(name_.c_str(), ref.data_);
    if (ref.owned_ && ref.data_ != nullptr && !sameBlock)
        freeBlock(ref.data_);
    // Handing a reference its own block back keeps it its own (freeing it
    // here would leave the reference on freed memory, dropping it would leak).
    const bool keepsOwnBlock = sameBlock && ref.owned_ && data != nullptr;
    ref.data_ = data;
    ref.size_ = size;
    ref.allocatedSize_ = size;
    ref.owned_ = keepsOwnBlock;
    currentData_ = data;
}

} // namespace PRT
