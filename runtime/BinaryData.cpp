/*
 * Looks entries up in a map held by reference, which must therefore outlive the object.
 */
#include "runtime/BinaryData.h"

namespace PRT {

std::size_t BinaryDataNameHash::operator()(std::string_view name) const noexcept
{
    std::uint64_t h = 14695981039346656037ull;
    for (char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

bool BinaryDataImpl::getEntry(const char* name, BinaryDataEntry& entry) const
{
    // Must precede the look-up, because a std::string cannot be built from null.
    if (name == nullptr)
        return false;
    const auto it = searched_.find(std::string(name));
    if (it == searched_.end())
        return false;
    entry = it->second;
    return true;
}

} // namespace PRT
