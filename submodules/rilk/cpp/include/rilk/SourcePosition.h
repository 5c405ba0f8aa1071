/*
 * Holds one voice's source position (a list, a width and two angle offsets) in a small tree of
 * nested subpatchers. The outer patcher contains the wrap patcher, which contains its two halves,
 * and the two containing levels register their children through adopt. setVoiceIndex numbers the
 * whole tree, while onStartup moves the upper two levels to engine time and then schedules the
 * startup event.
 */
#pragma once

#include "runtime/GeneratedSubpatcher.h"

namespace VRB {

inline constexpr PRT::ClockId kPositionStartupClock = -871642103;

// "p_obj-60" and "p_obj-61": the two halves of the direction wrap.
template <int>
class DirectionWrapHalf : public PRT::GeneratedSubpatcher {
public:
    // The template argument is never read; it makes 693 and 694 distinct types with one body.
    DirectionWrapHalf() noexcept : GeneratedSubpatcher(kShape) {}

private:
    static constexpr PRT::SubpatcherShape kShape{};
};
using PRTSubpatcher_693 = DirectionWrapHalf<693>;
using PRTSubpatcher_694 = DirectionWrapHalf<694>;

// "modulo": wraps azimuths to +-180 and folds elevations at +-90.
class PRTSubpatcher_695 : public PRT::GeneratedSubpatcher {
public:
    // Members are fully built before this body runs, so adopt receives the addresses of finished
    // children.
    PRTSubpatcher_695() noexcept : GeneratedSubpatcher(kShape) { adopt({{"p_obj-60", &wrap}, {"p_obj-61", &fold}}); }
    PRTSubpatcher_693 wrap;
    PRTSubpatcher_694 fold;

private:
    static constexpr PRT::SubpatcherShape kShape{};
};

// One of the six source position subpatchers "p_obj-226". Holds its
// position list, width and offsets; the direction arithmetic comes with the
// position step.
class PRTSubpatcher_720 : public PRT::GeneratedSubpatcher {
public:
    PRTSubpatcher_720() noexcept : GeneratedSubpatcher(kShape) { adopt({{"modulo", &modulo}}); }

    void set_position_list(const PRT::list& values) { positions_ = values; }
    void set_number_obj_147_value(double width) noexcept { width_ = width; }
    void set_azimuth_offset_number(double offset) noexcept { azimuthOffset_ = offset; }
    void set_elevation_offset_number(double offset) noexcept { elevationOffset_ = offset; }

    // Voice index 1..6 of this instance and of its inner patchers.
    void setVoiceIndex(std::int64_t index) noexcept
    {
        // A level left out here would not receive this voice's number.
        setInstanceNumber(index);
        modulo.setInstanceNumber(index);
        modulo.wrap.setInstanceNumber(index);
        modulo.fold.setInstanceNumber(index);
    }

    void onStartup() override
    {
        // Both patchers advance before currentPatcherTime is read for the event below.
        advanceTime(engineTime());
        modulo.advanceTime(engineTime());
        // With no engine link, no startup event is scheduled.
        if (auto* engine = engineLink())
            engine->scheduleClockEvent(this, kPositionStartupClock, currentPatcherTime());
    }

    const PRT::list& positions() const noexcept { return positions_; }
    double width() const noexcept { return width_; }
    double azimuthOffset() const noexcept { return azimuthOffset_; }
    double elevationOffset() const noexcept { return elevationOffset_; }

    PRTSubpatcher_695 modulo;

protected:
    // With the indices 1..6, one instance of the six answers true.
    bool forwardsNotifications() const noexcept override { return instanceNumber() == 1; }

private:
    static constexpr const char* kTags[] = {"valin",
                                            "format",
                                            "startupbang",
                                            "p_obj-226/number_obj-164",
                                            "p_obj-226/number_obj-182",
                                            "p_obj-226/number_obj-147",
                                            "p_obj-226/number_obj-59",
                                            "p_obj-226/number_obj-60",
                                            "p_obj-226/loadbang_obj-2"};
    // Lists the id that onStartup schedules; both use the one constant.
    static constexpr PRT::ClockId kClocks[] = {kPositionStartupClock};
    static constexpr PRT::SubpatcherShape kShape{.tags = kTags, .clocks = kClocks};
    PRT::list positions_;
    double width_ = 0;
    double azimuthOffset_ = 0;
    double elevationOffset_ = 0;
};

} // namespace VRB
