/*
 * Keeps a NUL-terminated heap text that grows on append. Construction from a text or by copy
 * starts with null fields and lets append allocate, so growth follows one path. While an array is
 * held, capacity_ exceeds length_, which leaves room for the terminator.
 */
#include "runtime/String.h"

#include <cstring>
#include <utility>

namespace PRT {

String::String() : data_(new char[1]{'\0'}), length_(0), capacity_(1) {}

String::String(const char* text) { append(text); }

String::String(std::string_view text) { append(text); }

String::String(const String& other) { append(other.view()); }

// The source is left with no array and zero capacity; it still reads as empty, and a later append
// allocates afresh.
String::String(String&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{}

String& String::operator=(const String& other)
{
    if (this != &other) {
        // Copying first means a failed allocation leaves this string unchanged.
        String copy(other);
        *this = std::move(copy);
    }
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this != &other) {
        delete[] data_;
        data_ = std::exchange(other.data_, nullptr);
        length_ = std::exchange(other.length_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

String::~String() { delete[] data_; }

void String::append(const char* text) { append(text == nullptr ? std::string_view() : std::string_view(text)); }

void String::append(std::string_view text)
{
    const std::uint64_t n = text.size();
    const std::uint64_t total = length_ + n;
    // Equality grows too, since the terminator needs a byte: 10 + 6 characters in a 16-byte array
    // move to 32 bytes.
    if (total >= capacity_) {
        std::uint64_t newCapacity = capacity_ < 16 ? 16 : capacity_;
        while (total >= newCapacity)
            newCapacity *= 2;
        char* grown = new char[newCapacity];
        if (data_ != nullptr && length_ > 0)
            std::memcpy(grown, data_, length_);
        delete[] data_;
        data_ = grown;
        capacity_ = newCapacity;
    }
    if (n > 0)
        std::memcpy(data_ + length_, text.data(), n);
    data_[total] = '\0';
    length_ = total;
}

} // namespace PRT
