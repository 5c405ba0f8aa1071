#pragma once

#include "patch/top/TopChildren.h"
#include "patch/top/TopRamps.h"
#include "patch/top/TopRoomGains.h"
#include "patch/top/TopRouting.h"
#include "runtime/GeneratedPatcher.h"
#include "runtime/List.h"
#include "runtime/TagHash.h"
#include "runtime/TestPeer.h"
#include "runtime/Types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace VRB {

// The top level's number boxes and what each one drives: the 31 boxes (each
// with its object id, working format and range, kept as data), the Bypass
// toggle "toggle_obj-212", the message boxes "message_obj-211" (the Bypass
// ramp time) and "message_obj-89", the chains between the parameters and the
// blocks they drive (the decay and size scales, the equaliser list, the
// sphere and modulation lookups, the wet divisor, the "version" adder), and
// the thirteen start-up objects. A value reaches a box from its feeder (a
// parameter's setter, a chain, a start-up value or a "valin" message), is
// clamped to the box's range, stored by its format and passed on: to a ramp
// (`TopRamps`), to the store recalls and the message graph (`TopRouting`), to
// a room gain the process reads, or straight into a child, which first takes
// the top level's time.
//
// `reset` and `setUp` run where the top level initialises (they reserve the
// lists' storage); everything else runs on the engine's thread and allocates
// nothing, one-element lists reusing their storage.
class TopNumberBoxes {
public:
    // The boxes by role, each with its object id.
    enum Box : std::size_t {
        AzimuthOffset,     // "number_obj-6": Azimuth, -180..180, to the source positions
        PredelayTime,      // "number_obj-176": Predelay_Std in ms, to the predelay ramp
        LowCut,            // "number_obj-136": element 0 of the equaliser list
        HighCut,           // "number_obj-137": element 1
        MidFrequency,      // "number_obj-143": element 2
        MidGain,           // "number_obj-144": element 3
        ElevationOffset,   // "number_obj-5": Elevation, -90..90, to the source positions
        StoreMode,         // "number_obj-266": the mode of the 24 stores
        Amount,            // "number_obj-22": Amount 0..100, divided into the wet amount
        WetAmount,         // "number_obj-13": 0..1, to the wet ramp
        Room1To2,          // "number_obj-175": D-room1to2, to the tank's two room mixers
        Room2Gain,         // "number_obj-32": D-room2, the room-2 gain
        Room1Gain,         // "number_obj-19": D-room1, the room-1 gain
        Volume,            // "number_obj-148": Volume in dB, the output stage's third gain
        Width,             // "number_obj-230": Width, 0..200, to the source positions
        ScaledDecay,       // "number_obj-26": the scaled decay, to the decay ramp
        SphereSelect,      // "number_obj-18": the sphere recall
        CrosstalkBypass,   // "number_obj-56": D-Crosstalk, to the three crosstalk blocks
        StandardSphere,    // "number_obj-264": Sphere_Std, to the sphere select while Pro
        RendererBypass,    // "number_obj-153": D-RILK, plus 1 the renderer bypass selector
        Externalisation,   // "number_obj-219": 1 - D-countour, the externalisation on/off
        LiteSphere,        // "number_obj-85": Sphere_Lite's lookup, to the sphere select while Lite
        LiteSphereDisplay, // "number_obj-70": Sphere_Lite, display only
        ModulationDepth,   // "number_obj-127": Mod_Std's lookup, to "STORE"
        RangeRecall,       // "number_obj-34": the range stores' recall
        ScaledSize,        // "number_obj-30": the scaled size, target of the scaled size smoother
        ClippedSize,       // "number_obj-223": Size clipped to 0.4..0.8, target of the size smoother
        RiseTimeDisplay,   // "number_obj-74": the smoothers' rise time in samples, display only
        FallTimeDisplay,   // "number_obj-72": their fall time, display only
        Style,             // "number_obj-66": the normalised Style, to "STORE"'s range scalers
        ContourSelect,     // "number_obj-166": the contour recall
        kNumberBoxCount
    };
    struct State {
        double value = 0;
        std::int64_t format = 6; // 0: integer, 6: value unchanged
    };
    // Values the chains hold between messages.
    struct Held {
        double sphereStdChoice = 0;           // Sphere_Std (two copies in the patch)
        double sphereLiteChoice = 0;          // the Sphere_Lite lookup's result
        double proLiteSelector = 0;           // D-Sphere_debug + 1: 1 standard, 2 lite, 0 neither yet
        double predelayMs = 0;                // the last predelay time in ms
        double volumeGain = 0;                // 10^(dB / 20) of the last Volume
        double room1to2 = 0;                  // D-room1to2_debug as passed to the tank
        double crosstalkBypass = 0;           // D-Crosstalk_debug as passed to the crosstalk blocks
        double rilkSelector = 0;              // D-RILK_debug + 1
        double externalisation = 0;           // 1 - D-countour_debug
        double countourDebug = 0;             // D-countour_debug
        std::array<double, 3> branchSwitch{}; // D-RILK-A/B/C_debug
        double modulationDepth = 0;           // the Mod_Std lookup's result
        double styleInput = 0;                // normalised Style clipped to 0..1
        double versionLeft = 0;               // the "version" adder's operands
        double versionRight = 1;
    };
    // The start-up objects in scheduling order: twelve start-up values, then
    // the sample-rate start-up "loadbang_obj-60".
    static constexpr std::size_t kStartupObjectCount = 13;

    TopNumberBoxes(const PRT::PatcherClock& clock, TopChildren& children, TopRamps& ramps, TopRouting& routing,
                   TopRoomGains& roomGains) noexcept
        : clock_(clock), children_(children), ramps_(ramps), routing_(routing), roomGains_(roomGains)
    {}

    // The box's object id ("number_obj-6", ...); "" for anything past the last box.
    static const char* id(Box box) noexcept;
    // The box whose id hashes to `objectId`, or nothing.
    static std::optional<Box> find(PRT::MessageTag objectId) noexcept;
    // The text of a tag the top level's own objects use (selectors, object
    // ids, box ids), or null.
    static const char* tagText(PRT::MessageTag tag) noexcept;

    // Every box at 0 with format 6, the toggle off, both message boxes and
    // every chain list empty, the start-up values and lookup tables filled.
    void reset();
    // The patch's own settings: each box's working format, 30 ms in the ramp
    // time box and 2 in "message_obj-89".
    void setUp();

    // --- from the parameters' setters ---
    // A value arriving at a box from its feeder: clamped to the box's range,
    // stored by its format and passed on.
    void feed(Box box, double value);
    void takeStandardSphere(double v);
    // [v] through the table [1, 2] into the lite sphere box.
    void liteLookup(double v);
    // [v] through the table [0.3, 1] into the modulation depth box.
    void modulationLookup(double v);
    // [n] scaled onto 0.05..0.8 into the scaled decay box.
    void sendDecayList(double n);
    // [s] scaled onto 0.06..1.6 into the scaled size box.
    void sendSizeList(double s);
    // D-RILK-A/B/C_debug (branch 0..2) straight into the branch's two faders.
    void switchBranch(std::size_t branch, double v);
    void takeContourDebug(double v);
    // The Pro/Lite selector becomes v + 1, then both held choices are sent
    // again, so the one of the newly selected set reaches the sphere select.
    void selectSphereSet(double v);
    // The toggle, then the ramp time box's value into the Bypass ramp and the
    // toggle's value as its target.
    void setBypassToggle(double value);

    // --- start-up objects ---
    static const char* startupObjectName(std::size_t k) noexcept;
    static PRT::ClockId startupClock(std::size_t k) noexcept;
    void fireStartupObject(std::size_t k);
    // The smoothers' times for `rate`, shown in the two display boxes.
    void sampleRateStartup(double rate);

    // --- messages to the top level's own objects (the caller forwards
    // them to the children) ---
    void onNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double number);
    void onList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& payload);
    void onBang(PRT::MessageTag tag, PRT::MessageTag objectId);

    const Held& held() const noexcept { return held_; }

private:
    template <typename>
    friend struct PRT::TestPeer;

    // Where each box sends the value it stored.
    void output(Box box, double x);
    // The six source position subpatchers, all brought to the top level's
    // time first.
    std::array<PRTSubpatcher_720, TopChildren::kPositionCount>& positionsNow() noexcept;
    void takeBypassRampTime();
    void sendPredelayTime(double ms);
    void sendEqualiserElement(std::size_t element, double value);
    void sendVersion();
    // One-element list in a member that keeps its storage.
    const PRT::list& single(double value);
    // "listin" into a message box; false when `objectId` names neither.
    bool setMessageBox(PRT::MessageTag objectId, double number);
    bool setMessageBox(PRT::MessageTag objectId, const PRT::list& values);
    PRT::list* messageBox(PRT::MessageTag objectId) noexcept;

    const PRT::PatcherClock& clock_;
    TopChildren& children_;
    TopRamps& ramps_;
    TopRouting& routing_;
    TopRoomGains& roomGains_;

    std::array<State, kNumberBoxCount> boxes_{};
    double bypassToggle_ = 0;
    PRT::list bypassRampTimeBox_; // "message_obj-211"
    PRT::list message89Box_;      // "message_obj-89"
    Held held_;
    PRT::list equaliserList_;
    PRT::list decayIn_, decayOut_, sizeIn_, sizeOut_;
    PRT::list tankRoutingList_;
    PRT::list room1List_, room2List_;
    std::array<PRT::list, kStartupObjectCount - 1> startupLists_;
    PRT::list liteTable_;
    PRT::list modulationTable_;
    PRT::list single_;
};

} // namespace VRB
