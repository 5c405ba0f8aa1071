#pragma once

#include "patch/binaural/DirectionWrap.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace VRB {

inline constexpr PRT::ClockId kPositionStartupClock = -871642103;

// A number box of the generated patch: keeps fractions in format 6 (the
// default), truncates toward zero in any other format.
struct PositionNumberBox {
    double value = 0;
    std::int64_t format = 6;

    double set(double x) noexcept
    {
        value = format == 6 ? x : position_detail::truncateThroughInt64(x);
        return value;
    }
    void setFormat(double f) noexcept
    {
        format = static_cast<std::int64_t>(position_detail::truncateThroughInt64(std::clamp(f, 0.0, 6.0)));
    }
};

// One of the six source position subpatchers "p_obj-226". Instance k takes
// the k-th (azimuth, elevation) pair of a position list, scales it by the
// width, adds the offsets, lets "modulo" wrap the sums, and sends
// [k, azimuth, elevation] through `routePositions` whenever the result
// changes. At start-up it reports [k, 0] through `instanceMute`. The top
// level's position collector binds both outlets (`PositionCollector::listenTo`).
class SourcePosition : public PRT::GeneratedSubpatcher {
public:
    SourcePosition() noexcept : GeneratedSubpatcher(kShape)
    {
        adopt({{"modulo", &modulo}});
        modulo.elevationOut.bind(this, [](void* self, PRT::MillisecondsTime time, double e) {
            auto& p = *static_cast<SourcePosition*>(self);
            p.advanceTime(time);
            p.set_number_obj_182_value(e);
        });
        modulo.azimuthOut.bind(this, [](void* self, PRT::MillisecondsTime time, double a) {
            auto& p = *static_cast<SourcePosition*>(self);
            p.advanceTime(time);
            p.set_number_obj_164_value(a);
        });
    }

    // Position list [a1, e1, a2, e2, ...]: elevations first, then azimuths.
    void set_position_list(const PRT::list& values);
    // Width box, 0 ... 200 percent: rescales both stages and runs them again.
    void set_number_obj_147_value(double width);
    // Base boxes: the stored azimuth and elevation of this source.
    void set_number_obj_59_value(double azimuth);
    void set_number_obj_60_value(double elevation);
    // Result boxes, written by "modulo": the elevation is only kept, the
    // azimuth completes the pair and runs the change filter.
    void set_number_obj_182_value(double elevation);
    void set_number_obj_164_value(double azimuth);

    // Offsets from the Azimuth and Elevation parameters. The owner follows
    // each with `add_..._in1_set` (last scaled value) to apply it.
    void set_azimuth_offset_number(double offset) noexcept { azimuthOffset_ = offset; }
    void set_elevation_offset_number(double offset) noexcept { elevationOffset_ = offset; }
    void add_azimuth_in1_set(double scaled);
    void add_elevation_in1_set(double scaled);

    // Start-up: report [k, 0] to the owner's instance mute, then take k as
    // source number and entry selector.
    void startup_bang();

    // Voice index 1..6 of this instance and of its inner patchers.
    void setVoiceIndex(std::int64_t index) noexcept
    {
        setInstanceNumber(index);
        modulo.setInstanceNumber(index);
        modulo.wrap.setInstanceNumber(index);
        modulo.fold.setInstanceNumber(index);
    }

    void setUpObjects() override
    {
        for (PositionNumberBox* box :
             {&baseAzimuthBox_, &baseElevationBox_, &widthBox_, &azimuthResultBox_, &elevationResultBox_})
            box->format = 6;
        azimuthResultBox_.value = 0;
        elevationResultBox_.value = 0;
    }

    void onStartup() override
    {
        advanceTime(engineTime());
        modulo.advanceTime(engineTime());
        if (auto* engine = engineLink())
            engine->scheduleClockEvent(this, kPositionStartupClock, currentPatcherTime());
    }

    // The last scaled values, which the owner sends again after an offset change.
    double lastScaledAzimuth() const noexcept { return lastScaledAzimuth_; }
    double lastScaledElevation() const noexcept { return lastScaledElevation_; }

    PRT::ListOutlet routePositions; // the collector's `route_positions`: [k, azimuth, elevation]
    PRT::ListOutlet instanceMute;   // the collector's `set_instance_mute`: [k, 0]

    PRTSubpatcher_695 modulo;

protected:
    bool forwardsNotifications() const noexcept override { return instanceNumber() == 1; }
    void applyDefaults() override;
    void run(const PRT::SampleValue* const*, PRT::SampleValue* const*, PRT::Index n) override
    {
        if (muted())
            return;
        runChild(modulo, nullptr, nullptr, n);
    }
    void onClock(PRT::ClockId id) override
    {
        if (id == kPositionStartupClock)
            startup_bang();
    }
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    void handleBang(PRT::MessageTag tag, PRT::MessageTag objectId) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    struct ScaleStage {
        double inLow;
        double inHigh;
        double outLow;
        double outHigh;
        double map(double v) const noexcept
        {
            return (outHigh - outLow) * ((v - inLow) * (1.0 / (inHigh - inLow))) + outLow;
        }
    };

    void scaleAzimuth(double base);
    void scaleElevation(double base);
    void change_list_set();

    static constexpr const char* kTags[] = {"setup",
                                            "valin",
                                            "valout",
                                            "format",
                                            "startupbang",
                                            "p_obj-226/number_obj-59",
                                            "p_obj-226/number_obj-60",
                                            "p_obj-226/number_obj-147",
                                            "p_obj-226/number_obj-164",
                                            "p_obj-226/number_obj-182",
                                            "p_obj-226/loadbang_obj-2"};
    static constexpr PRT::ClockId kClocks[] = {kPositionStartupClock};
    static constexpr PRT::SubpatcherShape kShape{.tags = kTags, .clocks = kClocks};

    PositionNumberBox baseAzimuthBox_;     // "p_obj-226/number_obj-59"
    PositionNumberBox baseElevationBox_;   // "p_obj-226/number_obj-60"
    PositionNumberBox widthBox_;           // "p_obj-226/number_obj-147"
    PositionNumberBox azimuthResultBox_;   // "p_obj-226/number_obj-164"
    PositionNumberBox elevationResultBox_; // "p_obj-226/number_obj-182"
    ScaleStage azimuthStage_{-180, 180, -180, 180};
    ScaleStage elevationStage_{-90, 90, -90, 90};
    double lastBaseAzimuth_ = 0;
    double lastBaseElevation_ = 0;
    double lastScaledAzimuth_ = 0;
    double lastScaledElevation_ = 0;
    double azimuthOffset_ = 0;
    double elevationOffset_ = 0;
    double azimuthSelector_ = 0;
    double elevationSelector_ = 0;
    std::array<double, 2> result_{};
    // Change filter memory: starts as the one-value list [0], so the first
    // result always passes.
    std::array<double, 2> lastSent_{};
    std::size_t lastSentLength_ = 1;
    double prefix_ = 0;
    bool hasPrefix_ = false;
    PRT::list positions_;
    PRT::list triple_;     // reused for every triple sent
    PRT::list muteReport_; // reused for the start-up report
};

struct PRTSubpatcher_720 : SourcePosition {}; // "p_obj-226"

inline void SourcePosition::applyDefaults()
{
    baseAzimuthBox_ = {};
    baseElevationBox_ = {};
    widthBox_ = {};
    azimuthResultBox_ = {};
    elevationResultBox_ = {};
    azimuthStage_ = {-180, 180, -180, 180};
    elevationStage_ = {-90, 90, -90, 90};
    lastBaseAzimuth_ = lastBaseElevation_ = 0;
    lastScaledAzimuth_ = lastScaledElevation_ = 0;
    azimuthOffset_ = elevationOffset_ = 0;
    azimuthSelector_ = elevationSelector_ = 0;
    result_ = {0, 0};
    lastSent_ = {0, 0};
    lastSentLength_ = 1;
    prefix_ = 0;
    hasPrefix_ = false;
    // Room for the lists the messages build, so that they reuse their storage.
    positions_.clear();
    positions_.reserve(16);
    triple_.clear();
    triple_.reserve(3);
    muteReport_.clear();
    muteReport_.reserve(2);
}

inline void SourcePosition::set_position_list(const PRT::list& values)
{
    positions_ = values;
    const std::uint64_t n = values.size();
    // Entry j (counted from 1) of the elevations is value 2j - 1, of the azimuths value 2j - 2.
    for (std::uint64_t i = 1, entry = 1; i < n; i += 2, ++entry)
        if (static_cast<double>(entry) == elevationSelector_)
            set_number_obj_60_value(values.at(i));
    for (std::uint64_t i = 0, entry = 1; i < n; i += 2, ++entry)
        if (static_cast<double>(entry) == azimuthSelector_)
            set_number_obj_59_value(values.at(i));
}

inline void SourcePosition::set_number_obj_59_value(double azimuth)
{
    lastBaseAzimuth_ = baseAzimuthBox_.set(azimuth);
    scaleAzimuth(lastBaseAzimuth_);
}

inline void SourcePosition::set_number_obj_60_value(double elevation)
{
    lastBaseElevation_ = baseElevationBox_.set(elevation);
    scaleElevation(lastBaseElevation_);
}

inline void SourcePosition::scaleAzimuth(double base)
{
    lastScaledAzimuth_ = azimuthStage_.map(base);
    add_azimuth_in1_set(lastScaledAzimuth_);
}

inline void SourcePosition::scaleElevation(double base)
{
    lastScaledElevation_ = elevationStage_.map(base);
    add_elevation_in1_set(lastScaledElevation_);
}

inline void SourcePosition::set_number_obj_147_value(double width)
{
    const double w = std::clamp(widthBox_.set(std::clamp(width, 0.0, 200.0)), 0.0, 200.0);
    widthBox_.value = w;
    {
        const double f = w / 100;
        const double hi = f * 90;
        const double lo = hi * -1;
        elevationStage_.outLow = lo;
        elevationStage_.outHigh = hi;
        scaleElevation(lastBaseElevation_);
    }
    {
        const double f = w / 100;
        const double hi = f * 180;
        const double lo = hi * -1;
        azimuthStage_.outLow = lo;
        azimuthStage_.outHigh = hi;
        scaleAzimuth(lastBaseAzimuth_);
    }
}

inline void SourcePosition::add_azimuth_in1_set(double scaled)
{
    const double sum = scaled + azimuthOffset_;
    advanceChild(modulo);
    modulo.azimuth_in1_set(sum);
}

inline void SourcePosition::add_elevation_in1_set(double scaled)
{
    const double sum = scaled + elevationOffset_;
    advanceChild(modulo);
    modulo.elevation_in1_set(sum);
}

inline void SourcePosition::set_number_obj_182_value(double elevation)
{
    result_[1] = elevationResultBox_.set(elevation);
}

inline void SourcePosition::set_number_obj_164_value(double azimuth)
{
    result_[0] = azimuthResultBox_.set(azimuth);
    change_list_set();
}

inline void SourcePosition::change_list_set()
{
    bool changed = lastSentLength_ != result_.size();
    for (std::size_t i = 0; i < result_.size() && !changed; ++i)
        changed = !(result_[i] == lastSent_[i]);
    lastSent_ = result_;
    lastSentLength_ = result_.size();
    if (!changed)
        return;
    triple_.clear();
    if (hasPrefix_)
        triple_.push(prefix_);
    triple_.push(result_[0]);
    triple_.push(result_[1]);
    routePositions(currentPatcherTime(), triple_);
}

inline void SourcePosition::startup_bang()
{
    const auto k = static_cast<double>(instanceNumber());
    muteReport_.clear();
    muteReport_.push(k);
    muteReport_.push(0);
    instanceMute(currentPatcherTime(), muteReport_);
    prefix_ = k;
    hasPrefix_ = true;
    azimuthSelector_ = k;
    elevationSelector_ = k;
}

inline void SourcePosition::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    static const PRT::MessageTag valin = PRT::tagHash("valin");
    static const PRT::MessageTag format = PRT::tagHash("format");
    static const PRT::MessageTag box164 = PRT::tagHash("p_obj-226/number_obj-164");
    static const PRT::MessageTag box182 = PRT::tagHash("p_obj-226/number_obj-182");
    static const PRT::MessageTag box147 = PRT::tagHash("p_obj-226/number_obj-147");
    static const PRT::MessageTag box59 = PRT::tagHash("p_obj-226/number_obj-59");
    static const PRT::MessageTag box60 = PRT::tagHash("p_obj-226/number_obj-60");
    if (tag == valin) {
        if (objectId == box164)
            set_number_obj_164_value(value);
        else if (objectId == box182)
            set_number_obj_182_value(value);
        else if (objectId == box147)
            set_number_obj_147_value(value);
        else if (objectId == box59)
            set_number_obj_59_value(value);
        else if (objectId == box60)
            set_number_obj_60_value(value);
    } else if (tag == format) {
        if (objectId == box164)
            azimuthResultBox_.setFormat(value);
        else if (objectId == box182)
            elevationResultBox_.setFormat(value);
        else if (objectId == box147)
            widthBox_.setFormat(value);
        else if (objectId == box59)
            baseAzimuthBox_.setFormat(value);
        else if (objectId == box60)
            baseElevationBox_.setFormat(value);
    }
}

inline void SourcePosition::handleBang(PRT::MessageTag tag, PRT::MessageTag objectId)
{
    if (tag == PRT::tagHash("startupbang") && objectId == PRT::tagHash("p_obj-226/loadbang_obj-2"))
        startup_bang();
}

} // namespace VRB
