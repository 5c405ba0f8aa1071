#pragma once

#include "runtime/ListFaults.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace PRT {

// A list of elements whose first N live inside the object and the rest in a
// zero-filled heap block. The heap block grows in steps of 8 elements and never
// shrinks, so a list that has reached its working size allocates nothing more.
// Out-of-range access is a fault: reported once per process, then the access
// yields 0 (read) or is dropped (write) and processing goes on.
template <typename T, std::size_t N>
class listbase {
public:
    using value_type = T;
    static constexpr std::size_t inlineCount = N;

    listbase() noexcept = default;

    listbase(std::initializer_list<T> values)
    {
        for (const T& v : values)
            push(v);
    }

    listbase(const listbase& other) { copyFrom(other); }

    listbase(listbase&& other) noexcept
        : length_(std::exchange(other.length_, 0)), heap_(std::exchange(other.heap_, nullptr)), inline_(other.inline_),
          capacity_(std::exchange(other.capacity_, 0))
    {}

    listbase& operator=(const listbase& other)
    {
        assignFrom(other);
        return *this;
    }

    listbase& operator=(listbase&& other) noexcept
    {
        if (this != &other) {
            delete[] heap_;
            length_ = std::exchange(other.length_, 0);
            heap_ = std::exchange(other.heap_, nullptr);
            inline_ = other.inline_;
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }

    ~listbase()
    {
        delete[] heap_;
        heap_ = nullptr;
    }

    // Takes the length and elements of a list constant with any inline count.
    template <std::size_t M>
    void assignFromFixed(const listbase<T, M>& source)
    {
        assignFrom(source);
    }

    // Makes room for at least `needed` elements. The block holds the next
    // multiple of 8 strictly above `needed` rounded down to 8 (7 gives 8, 8
    // gives 16); with `keep` the first `oldLength` elements survive.
    void allocate(std::uint64_t oldLength, std::uint64_t needed, bool keep = true)
    {
        if (capacity_ >= needed || needed == 0)
            return;
        const std::uint64_t newCapacity = blockSizeFor(needed);
        T* block = new T[newCapacity]();
        if (keep && heap_ != nullptr) {
            const std::uint64_t heapKept = oldLength > N ? std::min(oldLength - N, capacity_) : 0;
            std::copy(heap_, heap_ + heapKept, block);
        }
        delete[] heap_;
        heap_ = block;
        capacity_ = newCapacity;
    }

    // Ensures room for `count` elements without changing the contents.
    void reserve(std::uint64_t count) { allocate(length_, count, true); }

    void push(T value)
    {
        allocate(length_, length_ + 1, true);
        *slot(length_) = value;
        ++length_;
    }

    // Guarded element access: outside the list the access lands on a spare
    // element that is reset to 0 first, so a read yields 0 and a write is lost.
    T& operator[](std::uint64_t index) noexcept
    {
        if (index < length_)
            return *slot(index);
        reportListFault(kListIndexOutOfRange);
        spare_ = T();
        return spare_;
    }

    T operator[](std::uint64_t index) const noexcept
    {
        if (index < length_)
            return *slot(index);
        reportListFault(kListIndexOutOfRange);
        return T();
    }

    void shift() noexcept
    {
        if (length_ == 0) {
            reportListFault(kCannotShiftEmptyList);
            return;
        }
        for (std::uint64_t i = 1; i < length_; ++i)
            *slot(i - 1) = *slot(i);
        --length_;
    }

    // Removes up to three leading elements and returns them as a new list.
    listbase spliceFront3()
    {
        const std::uint64_t k = std::min<std::uint64_t>(3, length_);
        listbase front;
        if (k > 0)
            front.allocate(0, k, false);
        for (std::uint64_t i = 0; i < k; ++i)
            front.push(*slot(i));
        for (std::uint64_t i = k; i < length_; ++i)
            *slot(i - k) = *slot(i);
        length_ -= k;
        return front;
    }

    static listbase concat(const listbase& a, const listbase& b)
    {
        listbase result(a);
        result.allocate(a.length_, a.length_ + b.length_, true);
        for (std::uint64_t i = 0; i < b.length_; ++i)
            result.push(*b.slot(i));
        return result;
    }

    // Keeps the first `count` elements and drops the rest; a count at or
    // beyond the length changes nothing. The block is kept for reuse.
    void truncate(std::uint64_t count) noexcept
    {
        if (count < length_)
            length_ = count;
    }

    // Empties the list; the block is kept for reuse.
    void clear() noexcept { length_ = 0; }

    std::uint64_t length() const noexcept { return length_; }
    std::uint64_t size() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }
    std::uint64_t capacity() const noexcept { return capacity_; }

    // Unchecked element read for callers that have checked the length.
    T at(std::uint64_t index) const noexcept { return *slot(index); }

    template <typename U, std::size_t M>
    friend class listbase;

    friend bool operator==(const listbase& a, const listbase& b) noexcept
    {
        if (a.length_ != b.length_)
            return false;
        for (std::uint64_t i = 0; i < a.length_; ++i)
            if (!(*a.slot(i) == *b.slot(i)))
                return false;
        return true;
    }

private:
    static constexpr std::uint64_t blockSizeFor(std::uint64_t count) noexcept
    {
        return (count & ~std::uint64_t{7}) + 8;
    }

    T* slot(std::uint64_t index) noexcept
    {
        if constexpr (N > 0) {
            if (index < N)
                return &inline_[index];
        }
        return heap_ + (index - N);
    }

    const T* slot(std::uint64_t index) const noexcept
    {
        if constexpr (N > 0) {
            if (index < N)
                return &inline_[index];
        }
        return heap_ + (index - N);
    }

    template <std::size_t M>
    void copyFrom(const listbase<T, M>& source)
    {
        length_ = source.length_;
        if (length_ > 0) {
            const std::uint64_t size = blockSizeFor(length_);
            heap_ = new T[size]();
            capacity_ = size;
        }
        for (std::uint64_t i = 0; i < length_; ++i)
            *slot(i) = *source.slot(i);
    }

    template <std::size_t M>
    void assignFrom(const listbase<T, M>& source)
    {
        if (static_cast<const void*>(&source) == static_cast<const void*>(this))
            return;
        const std::uint64_t oldLength = length_;
        length_ = source.length_;
        allocate(oldLength, length_, true);
        for (std::uint64_t i = 0; i < length_; ++i)
            *slot(i) = *source.slot(i);
    }

    std::uint64_t length_ = 0;
    T* heap_ = nullptr;
    std::array<T, (N > 0 ? N : 1)> inline_{};
    std::uint64_t capacity_ = 0;
    T spare_{};
};

// The runtime's list value: every message payload that is not a single number.
using list = listbase<double, 0>;

} // namespace PRT
