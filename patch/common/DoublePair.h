#pragma once

namespace VRB {

// Two doubles that arithmetic treats lane by lane: two independent
// recursions (the left and right channel of a filter, two lines of a block)
// run in one instruction stream. Each lane's +, −, × and ÷ is the scalar IEEE
// operation on that lane, so a pair gives bit for bit the numbers of the two
// scalar computations written in the same order; a scalar operand acts in
// both lanes. With GCC and Clang the pair is a 16-byte vector (one SSE2
// register on x86-64); elsewhere it is a plain pair with the same operators.
// Build a pair with `DoublePair{a, b}`, read a lane with `p[0]` and `p[1]`;
// DoublePairOps.h has the lane forms of min, max, clamp and abs.
#if defined(__GNUC__) || defined(__clang__)
using DoublePair = double __attribute__((vector_size(16)));
#else
struct DoublePair {
    double lane[2];
    double operator[](int k) const noexcept { return lane[k]; }
    friend DoublePair operator+(DoublePair a, DoublePair b) noexcept
    {
        return {a.lane[0] + b.lane[0], a.lane[1] + b.lane[1]};
    }
    friend DoublePair operator-(DoublePair a, DoublePair b) noexcept
    {
        return {a.lane[0] - b.lane[0], a.lane[1] - b.lane[1]};
    }
    friend DoublePair operator*(DoublePair a, DoublePair b) noexcept
    {
        return {a.lane[0] * b.lane[0], a.lane[1] * b.lane[1]};
    }
    friend DoublePair operator/(DoublePair a, DoublePair b) noexcept
    {
        return {a.lane[0] / b.lane[0], a.lane[1] / b.lane[1]};
    }
    // A scalar operand acts in both lanes, as with the vector type.
    friend DoublePair operator+(double a, DoublePair b) noexcept { return DoublePair{a, a} + b; }
    friend DoublePair operator+(DoublePair a, double b) noexcept { return a + DoublePair{b, b}; }
    friend DoublePair operator-(double a, DoublePair b) noexcept { return DoublePair{a, a} - b; }
    friend DoublePair operator-(DoublePair a, double b) noexcept { return a - DoublePair{b, b}; }
    friend DoublePair operator*(double a, DoublePair b) noexcept { return DoublePair{a, a} * b; }
    friend DoublePair operator*(DoublePair a, double b) noexcept { return a * DoublePair{b, b}; }
    friend DoublePair operator/(DoublePair a, double b) noexcept { return a / DoublePair{b, b}; }
};
#endif

} // namespace VRB
