#pragma once

#include "runtime/Types.h"
#include "runtime/List.h"
#include "runtime/TagHash.h"
#include "runtime/TestPeer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace VRB {

// The top level's 31 number boxes (each with its id, working format and
// range), the Bypass toggle "toggle_obj-212" and the two message boxes
// "message_obj-211" (the Bypass ramp time) and "message_obj-89". It only
// holds and shapes values: what a box drives is its owner's business, so
// `store` returns the value the box passes on. `reset` runs on the message
// thread and reserves the message boxes' storage; everything else runs on the
// audio thread and takes a one-element list without allocating.
class TopNumberBoxes {
public:
    enum Box : std::size_t {
        Box6,
        Box176,
        Box136,
        Box137,
        Box143,
        Box144,
        Box5,
        Box266,
        Box22,
        Box13,
        Box175,
        Box32,
        Box19,
        Box148,
        Box230,
        Box26,
        Box18,
        Box56,
        Box264,
        Box153,
        Box219,
        Box85,
        Box70,
        Box127,
        Box34,
        Box30,
        Box223,
        Box74,
        Box72,
        Box66,
        Box166,
        kNumberBoxCount
    };
    struct State {
        double value = 0;
        std::int64_t format = 6; // 0: integer, 6: value unchanged
    };

    // The box's object id ("number_obj-6", ...); "" for anything past the last box.
    static const char* id(Box box) noexcept;
    // The box whose id hashes to `objectId`, or nothing.
    static std::optional<Box> find(PRT::MessageTag objectId) noexcept;

    // Every box at 0 with format 6, the toggle off, both message boxes empty.
    void reset();
    // The patch's own settings: each box's working format, 30 ms in the ramp
    // time box and 2 in "message_obj-89".
    void setUp();

    // A value arriving at a box from its feeder: clamped to the box's range
    // when it has one, truncated when its format is 0, kept and returned.
    // `box` must be a box (below kNumberBoxCount).
    double store(Box box, double value) noexcept;
    // A "format" message: clamped to 0..6 and truncated; NaN gives 6.
    void setFormat(Box box, double format) noexcept;

    // The toggle takes any non-zero value (NaN too) as on; returns 1 or 0.
    double setToggle(double value) noexcept;
    // The ramp time box's first value when it is finite.
    std::optional<double> bypassRampTime() const noexcept;
    // "listin" into a message box; false when `objectId` names neither.
    bool setMessageBox(PRT::MessageTag objectId, double number);
    bool setMessageBox(PRT::MessageTag objectId, const PRT::list& values);
    // Whether `objectId` is the ramp time box.
    static bool isBypassRampTimeBox(PRT::MessageTag objectId) noexcept;
    // Whether `objectId` is the Bypass toggle.
    static bool isToggle(PRT::MessageTag objectId) noexcept;

private:
    template <typename>
    friend struct PRT::TestPeer;

    PRT::list* messageBox(PRT::MessageTag objectId) noexcept;

    std::array<State, kNumberBoxCount> boxes_{};
    double bypassToggle_ = 0;
    PRT::list bypassRampTimeBox_; // "message_obj-211"
    PRT::list message89Box_;      // "message_obj-89"
};

} // namespace VRB
