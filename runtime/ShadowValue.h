#pragma once

#include <atomic>

namespace PRT {

// A client's copy of one parameter value, written and read on one thread.
class ShadowValue {
public:
    double load() const noexcept { return value_; }
    void store(double value) noexcept { value_ = value; }

private:
    double value_ = 0.0;
};

// A client's copy of one parameter value that several threads write and read.
class AtomicShadowValue {
public:
    double load() const noexcept { return value_.load(std::memory_order_acquire); }
    void store(double value) noexcept { value_.exchange(value, std::memory_order_acq_rel); }

private:
    std::atomic<double> value_{0.0};
};

} // namespace PRT
