#pragma once

#include "patch/common/DoublePair.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VRB::lanes {

// What the kernels written once for one sample (`double`) and for two lanes
// (`DoublePair`) call where the scalar code calls std::min, std::max,
// std::clamp and std::abs, and how a pair is loaded from and stored to
// arrays. Each pair form gives in each lane exactly the scalar function's
// result, NaNs and signed zeros included, so a kernel run in lanes keeps the
// numbers of the scalar kernel bit for bit. SSE2 on x86-64 (the baseline, no
// -march), plain lane-by-lane code elsewhere.

inline double min(double a, double b) noexcept { return std::min(a, b); }
inline double max(double a, double b) noexcept { return std::max(a, b); }
inline double clamp(double v, double lo, double hi) noexcept { return std::clamp(v, lo, hi); }
inline double abs(double v) noexcept { return std::abs(v); }

#if defined(__SSE2__)
// std::min(a, b) is (b < a) ? b : a and MINPD(x, y) is (x < y) ? x : y, so
// the operands swap; likewise for max.
inline DoublePair min(DoublePair a, DoublePair b) noexcept { return _mm_min_pd(b, a); }
inline DoublePair max(DoublePair a, DoublePair b) noexcept { return _mm_max_pd(b, a); }
// std::clamp(v, lo, hi) is v < lo ? lo : (hi < v ? hi : v): a NaN stays.
inline DoublePair clamp(DoublePair v, DoublePair lo, DoublePair hi) noexcept
{
    return _mm_min_pd(hi, _mm_max_pd(lo, v));
}
inline DoublePair abs(DoublePair v) noexcept { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }
#else
inline DoublePair min(DoublePair a, DoublePair b) noexcept { return DoublePair{min(a[0], b[0]), min(a[1], b[1])}; }
inline DoublePair max(DoublePair a, DoublePair b) noexcept { return DoublePair{max(a[0], b[0]), max(a[1], b[1])}; }
inline DoublePair clamp(DoublePair v, DoublePair lo, DoublePair hi) noexcept
{
    return DoublePair{clamp(v[0], lo[0], hi[0]), clamp(v[1], lo[1], hi[1])};
}
inline DoublePair abs(DoublePair v) noexcept { return DoublePair{abs(v[0]), abs(v[1])}; }
#endif

// Lane-wise comparisons give a mask (all bits set where true, for `select`);
// a NaN compares as the scalar operators have it (only != is true).
#if defined(__SSE2__)
inline DoublePair greater(DoublePair a, DoublePair b) noexcept { return _mm_cmpgt_pd(a, b); }
inline DoublePair notEqual(DoublePair a, DoublePair b) noexcept { return _mm_cmpneq_pd(a, b); }
// mask ? a : b, lane by lane.
inline DoublePair select(DoublePair mask, DoublePair a, DoublePair b) noexcept
{
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
#else
inline DoublePair greater(DoublePair a, DoublePair b) noexcept
{
    return DoublePair{a[0] > b[0] ? 1.0 : 0.0, a[1] > b[1] ? 1.0 : 0.0};
}
inline DoublePair notEqual(DoublePair a, DoublePair b) noexcept
{
    return DoublePair{a[0] != b[0] ? 1.0 : 0.0, a[1] != b[1] ? 1.0 : 0.0};
}
inline DoublePair select(DoublePair mask, DoublePair a, DoublePair b) noexcept
{
    return DoublePair{mask[0] != 0 ? a[0] : b[0], mask[1] != 0 ? a[1] : b[1]};
}
#endif

// The same value in both lanes.
inline DoublePair both(double v) noexcept { return DoublePair{v, v}; }
// `v` as a T: itself, or in both lanes.
template <typename T>
T splat(double v) noexcept
{
    if constexpr (std::is_same_v<T, double>)
        return v;
    else
        return both(v);
}
inline DoublePair clamp(DoublePair v, double lo, double hi) noexcept { return clamp(v, both(lo), both(hi)); }

// p[0] and p[1] (any alignment).
inline DoublePair load(const double* p) noexcept
{
#if defined(__SSE2__)
    return _mm_loadu_pd(p);
#else
    return DoublePair{p[0], p[1]};
#endif
}
// Stores v into p[0] and p[1] (any alignment).
inline void store(double* p, DoublePair v) noexcept
{
#if defined(__SSE2__)
    _mm_storeu_pd(p, v);
#else
    p[0] = v[0];
    p[1] = v[1];
#endif
}

// Sample i of `p` as a T: p[i], or p[i] and p[i + 1] as a pair.
template <typename T>
T loadAt(const double* p, std::size_t i) noexcept
{
    if constexpr (std::is_same_v<T, double>)
        return p[i];
    else
        return load(p + i);
}
inline void storeAt(double* p, std::size_t i, double v) noexcept { p[i] = v; }
inline void storeAt(double* p, std::size_t i, DoublePair v) noexcept { store(p + i, v); }

// One value of a signal given as one array a lane: `double` reads the first
// lane's array only.
template <typename T>
struct Signal;
template <>
struct Signal<double> {
    const double* p;
    double operator[](std::size_t i) const noexcept { return p[i]; }
};
template <>
struct Signal<DoublePair> {
    const double* p[2];
    DoublePair operator[](std::size_t i) const noexcept { return DoublePair{p[0][i], p[1][i]}; }
};

// Where each lane's samples go: one array a lane.
template <typename T>
struct Sink;
template <>
struct Sink<double> {
    double* p;
    void set(std::size_t i, double v) const noexcept { p[i] = v; }
};
template <>
struct Sink<DoublePair> {
    double* p[2];
    void set(std::size_t i, DoublePair v) const noexcept
    {
        p[0][i] = v[0];
        p[1][i] = v[1];
    }
};

} // namespace VRB::lanes
