#pragma once

#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace VRB {

namespace position_detail {

// A double truncated toward zero through a 64-bit integer. Values that no
// 64-bit integer holds are limited to its range first (NaN counts as 0), so
// the conversion is always defined.
inline double truncateThroughInt64(double x) noexcept
{
    constexpr double limit = 9223372036854775807.0; // rounds to 2^63
    if (!(x == x))
        return 0.0;
    if (x >= limit)
        return static_cast<double>(std::numeric_limits<std::int64_t>::max());
    if (x <= -limit)
        return static_cast<double>(std::numeric_limits<std::int64_t>::min());
    return static_cast<double>(static_cast<std::int64_t>(x));
}

inline bool isWholeInt64(double x) noexcept
{
    constexpr double limit = 9223372036854775807.0;
    return x == x && x > -limit && x < limit && static_cast<double>(static_cast<std::int64_t>(x)) == x;
}

} // namespace position_detail

// The remainder of the generated control code: 0 for a zero divisor, the
// integer remainder (sign of a) for two whole numbers, else a floating
// remainder with a few shortcuts for a within two periods.
inline double safeRemainder(double a, double b) noexcept
{
    using namespace position_detail;
    if (b == 0)
        return 0.0;
    if (isWholeInt64(a) && isWholeInt64(b)) {
        const auto ia = static_cast<std::int64_t>(a);
        const auto ib = static_cast<std::int64_t>(b);
        if (ib == -1)
            return 0.0; // avoids the overflow of INT64_MIN % -1; the remainder is 0 anyway
        return static_cast<double>(ia % ib);
    }
    b = std::fabs(b);
    if (-b < a && a < b)
        return a;
    if (b <= a && a < 2 * b)
        return a - b;
    if (-2 * b < a && a <= -b)
        return a + b;
    const double q = a / b;
    return (q - truncateThroughInt64(q)) * b;
}

// "p_obj-60" and "p_obj-61": each folds an elevation beyond a pole back over
// it once: (90 - e) + 90 for e >= 0, (-90 - e) - 90 below. The two classes
// differ only in where the owner binds their result outlet.
class ElevationFold : public PRT::GeneratedSubpatcher {
public:
    ElevationFold() noexcept : GeneratedSubpatcher(kShape) {}

    static double fold(double e) noexcept { return e >= 0 ? (90.0 - e) + 90.0 : (-90.0 - e) - 90.0; }
    void fold_in1_set(double e) const { out(currentPatcherTime(), fold(e)); }

    PRT::NumberOutlet out;

private:
    static constexpr PRT::SubpatcherShape kShape{};
};

struct PRTSubpatcher_693 : ElevationFold {}; // "p_obj-60": the first fold
struct PRTSubpatcher_694 : ElevationFold {}; // "p_obj-61": the second fold

// "modulo": wraps an azimuth sum into -180 ... 180 and folds an elevation sum
// at the poles, turning the azimuth by half a turn per fold. Every result
// goes out as the elevation first (when one came in) and then the azimuth.
class DirectionWrap : public PRT::GeneratedSubpatcher {
public:
    DirectionWrap() noexcept : GeneratedSubpatcher(kShape)
    {
        adopt({{"p_obj-60", &wrap}, {"p_obj-61", &fold}});
        wrap.out.bind(this, [](void* self, PRT::MillisecondsTime time, double e1) {
            auto& modulo = *static_cast<DirectionWrap*>(self);
            modulo.advanceTime(time);
            modulo.check_folded_elevation(e1);
        });
        fold.out.bind(this, [](void* self, PRT::MillisecondsTime time, double e2) {
            auto& modulo = *static_cast<DirectionWrap*>(self);
            modulo.advanceTime(time);
            modulo.deliverElevation(e2);
            modulo.turn_ = -360;
        });
    }

    // Azimuth input: the sum of scaled azimuth and offset.
    void azimuth_in1_set(double sum)
    {
        shiftedAzimuth_ = sum + halfTurn_;
        wrap_azimuth();
    }
    // Elevation input: the sum of scaled elevation and offset.
    void elevation_in1_set(double sum)
    {
        const double e = std::clamp(sum, elevationClipLow_, elevationClipHigh_);
        fold_elevation(e);
    }

    PRT::NumberOutlet elevationOut; // the owner's `set_number_obj_182_value`
    PRT::NumberOutlet azimuthOut;   // the owner's `set_number_obj_164_value`

    PRTSubpatcher_693 wrap; // "p_obj-60": the first fold
    PRTSubpatcher_694 fold; // "p_obj-61": the second fold

protected:
    void applyDefaults() override
    {
        halfTurn_ = 180;
        shiftedAzimuth_ = 0;
        turn_ = 0;
    }

private:
    template <typename>
    friend struct PRT::TestPeer;

    void wrap_azimuth()
    {
        const double a2 = shiftedAzimuth_ + turn_;
        const double result = a2 >= 0 ? safeRemainder(a2, 360) - 180 : safeRemainder(a2, -360) + 180;
        azimuthOut(currentPatcherTime(), result);
    }
    void fold_elevation(double e)
    {
        if (poleLow_ <= e && e <= poleHigh_) {
            deliverElevation(e);
            turn_ = 0;
        } else {
            advanceChild(wrap);
            wrap.fold_in1_set(e); // continues in check_folded_elevation
        }
        wrap_azimuth();
    }
    void check_folded_elevation(double e1)
    {
        if (poleLow_ <= e1 && e1 <= poleHigh_) {
            deliverElevation(e1);
            turn_ = -180;
        } else {
            advanceChild(fold);
            fold.fold_in1_set(e1); // delivers unchecked and sets the whole turn
        }
    }
    void deliverElevation(double e) { elevationOut(currentPatcherTime(), e); }

    static constexpr PRT::SubpatcherShape kShape{};
    static constexpr double elevationClipLow_ = -540;
    static constexpr double elevationClipHigh_ = 540;
    static constexpr double poleLow_ = -90;
    static constexpr double poleHigh_ = 90;
    double halfTurn_ = 180;
    double shiftedAzimuth_ = 0;
    double turn_ = 0;
};

struct PRTSubpatcher_695 : DirectionWrap {}; // "modulo"

} // namespace VRB
