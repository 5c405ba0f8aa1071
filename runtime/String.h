#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace PRT {

// Small owned text used for state keys and names that travel with events.
// Growth follows a fixed rule (16 bytes, then doubling) so that the
// capacity of a string is predictable from the texts appended to it.
class String {
public:
    String();
    explicit String(const char* text);
    explicit String(std::string_view text);
    String(const String& other);
    String(String&& other) noexcept;
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    ~String();

    void append(const char* text);
    void append(std::string_view text);

    const char* c_str() const noexcept { return data_ != nullptr ? data_ : ""; }
    std::string_view view() const noexcept { return {c_str(), length_}; }
    std::uint64_t length() const noexcept { return length_; }
    std::uint64_t capacity() const noexcept { return capacity_; }
    bool hasArray() const noexcept { return data_ != nullptr; }

    friend bool operator==(const String& a, const String& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const String& a, std::string_view b) noexcept { return a.view() == b; }

private:
    char* data_ = nullptr;
    std::uint64_t length_ = 0;
    std::uint64_t capacity_ = 0;
};

} // namespace PRT
