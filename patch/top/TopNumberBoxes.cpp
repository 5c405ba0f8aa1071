// The top level's number boxes, toggle and message boxes, the chains between
// them and the blocks they drive, the start-up values, and the number, list
// and bang messages that reach them.
#include "patch/top/TopNumberBoxes.h"

#include "patch/common/Clamp.h"
#include "patch/common/NumberBoxFormat.h"

#include <cmath>

namespace VRB {

namespace {

using PRT::tagHash;

// Takes values from parameters, start-up objects and messages, passes them through number boxes
// and sends the results to the child blocks, ramps and routing. A value enters at `feed`, which
// limits it, applies the box's format and stores it; `output` then sends it on at once, sometimes
// into another box, so a chain is a nested call that ends before `feed` returns. Choices needed
// again later are kept in `held_`. `reset` has to come before `setUp`, since it wipes the formats
// and message boxes that `setUp` fills. A child is moved to the current patcher time before it is
// given a value.
struct BoxRow {
    const char* id;
    std::int64_t workingFormat; // 0: integer, 6: value unchanged
    // `low` and `high` count only when this is true. The unranged rows carry 0, 0, which would
    // force their values to 0 if it were applied.
    bool ranged;
    double low, high;
};

// In the order of `TopNumberBoxes::Box`.
constexpr BoxRow kBoxes[TopNumberBoxes::kNumberBoxCount] = {
    {"number_obj-6", 6, true, -180, 180}, {"number_obj-176", 6, false, 0, 0}, {"number_obj-136", 6, false, 0, 0},
    {"number_obj-137", 6, false, 0, 0},   {"number_obj-143", 6, false, 0, 0}, {"number_obj-144", 6, false, 0, 0},
    {"number_obj-5", 6, true, -90, 90},   {"number_obj-266", 0, false, 0, 0}, {"number_obj-22", 6, true, 0, 100},
    {"number_obj-13", 6, false, 0, 0},    {"number_obj-175", 6, false, 0, 0}, {"number_obj-32", 6, false, 0, 0},
    {"number_obj-19", 6, false, 0, 0},    {"number_obj-148", 6, false, 0, 0}, {"number_obj-230", 6, true, 0, 200},
    {"number_obj-26", 6, false, 0, 0},    {"number_obj-18", 0, false, 0, 0},  {"number_obj-56", 6, false, 0, 0},
    {"number_obj-264", 0, false, 0, 0},   {"number_obj-153", 6, false, 0, 0}, {"number_obj-219", 6, false, 0, 0},
    {"number_obj-85", 0, false, 0, 0},    {"number_obj-70", 0, false, 0, 0},  {"number_obj-127", 6, false, 0, 0},
    {"number_obj-34", 0, false, 0, 0},    {"number_obj-30", 6, false, 0, 0},  {"number_obj-223", 6, false, 0, 0},
    {"number_obj-74", 6, false, 0, 0},    {"number_obj-72", 6, false, 0, 0},  {"number_obj-66", 6, false, 0, 0},
    {"number_obj-166", 0, false, 0, 0},
};

// The texts of the tags the top level uses itself: the box selectors, its
// own selectors, then object ids (the boxes' ids are in `kBoxes`).
constexpr auto kOwnTags = PRT::withBoxSelectors({
    "version",          "startupbang",      "peak",
    "message_obj-211",  "message_obj-89",   "toggle_obj-212",
    "meter~_obj-245",   "loadbang_obj-60",  "loadmess_obj-1",
    "loadmess_obj-15",  "loadmess_obj-36",  "loadmess_obj-49",
    "loadmess_obj-67",  "loadmess_obj-97",  "loadmess_obj-111",
    "loadmess_obj-131", "loadmess_obj-154", "loadmess_obj-156",
    "loadmess_obj-157", "loadmess_obj-199",
});

// Hashed at compile time, so the handlers compare numbers instead of text. A selector added here
// needs its text among the own tags too, or `tagText` can't turn it back into a name.
constexpr PRT::MessageTag kValIn = tagHash("valin");
constexpr PRT::MessageTag kFormat = tagHash("format");
constexpr PRT::MessageTag kListIn = tagHash("listin");
constexpr PRT::MessageTag kVersion = tagHash("version");
constexpr PRT::MessageTag kStartupBang = tagHash("startupbang");
constexpr PRT::MessageTag kToggle212 = tagHash("toggle_obj-212");
constexpr PRT::MessageTag kMessage211 = tagHash("message_obj-211");
constexpr PRT::MessageTag kMessage89 = tagHash("message_obj-89");

constexpr double kBypassRampTimeMs = 30;
constexpr double kMessage89Value = 2;

// The start-up objects in scheduling order, the values of the twelve
// start-up values in the same order (the sample-rate start-up has no list).
constexpr const char* kStartupObjects[TopNumberBoxes::kStartupObjectCount] = {
    "loadmess_obj-49",  "loadmess_obj-36",  "loadmess_obj-67", "loadmess_obj-111", "loadmess_obj-154",
    "loadmess_obj-199", "loadmess_obj-131", "loadmess_obj-97", "loadmess_obj-157", "loadmess_obj-156",
    "loadmess_obj-1",   "loadmess_obj-15",  "loadbang_obj-60",
};
// Matched by index with the object names above and with `Startup` below: index 2 is
// "loadmess_obj-111"'s predecessor "loadmess_obj-67", named HighCut67, with the value 20000.
// Reordering one of the three means reordering them all.
constexpr double kStartupValues[TopNumberBoxes::kStartupObjectCount - 1] = {20, 0, 20000, 800, 0, 0, 0, 1, 1, 1, 0, 0};
// Unscoped, so its names compare directly with the index `k`. `SampleRate60` has to stay last,
// because the value table stops one short of it.
enum Startup : std::size_t {
    LowCut49,
    Predelay36,
    HighCut67,
    MidFreq111,
    Elevation154,
    StoreCommand199,
    MidGain131,
    TankRouting97,
    Room2Gain157,
    Room1Gain156,
    Crosstalk1,
    RangeRecall15,
    SampleRate60
};

// Operands and ranges of the chains; nothing in the patch changes them.
constexpr double kWetDivisor = 100;
// A linear map from the in range to the out range, with an optional power curve on the normalised
// position.
struct Scale {
    double inLow, inHigh, outLow, outHigh, exponent;
};
// Maps 0 to 0.05, 0.5 to 0.425 and 1 to 0.8.
constexpr Scale kDecayScale{0, 1, 0.05, 0.8, 1};
// Maps 0 to 0.06, 0.5 to 0.83 and 1 to 1.6.
constexpr Scale kSizeScale{0, 1, 0.06, 1.6, 1};

double applyScale(const Scale& s, double x) noexcept
{
    // An in range of zero width would divide by zero, so it counts as position 0 and gives
    // `outLow`.
    double r = s.inHigh == s.inLow ? 0.0 : (x - s.inLow) / (s.inHigh - s.inLow);
    if (s.exponent != 1) {
        // The curve is mirrored for negative positions, because `pow` of a negative base with a
        // fractional exponent is NaN.
        r = r > 0 ? std::pow(r, s.exponent) : -std::pow(-r, s.exponent);
        if (!std::isfinite(r))
            r = 0;
    }
    return s.outLow + (s.outHigh - s.outLow) * r;
}

double firstOf(const PRT::list& values) noexcept { return values.empty() ? 0.0 : values[0]; }

void keepOne(PRT::list& target, double value)
{
    target.clear();
    target.push(value);
}

} // namespace

// ---- the boxes as data ---------------------------------------------------------

const char* TopNumberBoxes::id(Box box) noexcept { return box < kNumberBoxCount ? kBoxes[box].id : ""; }

// Hashes the table's ids one by one until one matches. An unknown id gives `nullopt`, which the
// message handlers take as "not for a number box" and ignore.
std::optional<TopNumberBoxes::Box> TopNumberBoxes::find(PRT::MessageTag objectId) noexcept
{
    for (std::size_t k = 0; k < kNumberBoxCount; ++k)
        if (tagHash(kBoxes[k].id) == objectId)
            return static_cast<Box>(k);
    return std::nullopt;
}

// Searches the own tags first, then the box ids. The text returned is a string literal, so the
// caller may keep the pointer; an unknown tag gives null.
const char* TopNumberBoxes::tagText(PRT::MessageTag tag) noexcept
{
    for (const char* text : kOwnTags)
        if (tagHash(text) == tag)
            return text;
    if (const auto box = find(tag))
        return id(*box);
    return nullptr;
}

void TopNumberBoxes::reset()
{
    boxes_.fill(State{});
    bypassToggle_ = 0;
    held_ = Held{};
    // Low cut, high cut, mid frequency and mid gain, in the order `output` numbers them. The
    // start-up values turn the zeros into 20, 20000, 800, 0.
    equaliserList_ = PRT::list{0, 0, 0, 0};
    // Indexed from 0: choice 0 gives 1 and choice 1 gives 2.
    liteTable_ = PRT::list{1, 2};
    modulationTable_ = PRT::list{0.3, 1};
    for (PRT::list* l : {&bypassRampTimeBox_, &message89Box_, &decayIn_, &decayOut_, &sizeIn_, &sizeOut_,
                         &tankRoutingList_, &room1List_, &room2List_, &single_}) {
        l->clear();
        l->reserve(4); // one-element lists keep their storage: no allocation while the patch runs
    }
    // The value table is read with the size of `startupLists_`, so that array must not grow past
    // the table.
    for (std::size_t k = 0; k < startupLists_.size(); ++k)
        startupLists_[k] = PRT::list{kStartupValues[k]};
}

void TopNumberBoxes::setUp()
{
    bypassRampTimeBox_ = PRT::list{kBypassRampTimeMs};
    message89Box_ = PRT::list{kMessage89Value};
    // Sets the format and leaves the stored value alone. Until this has run, `feed` works with the
    // default format of `State`.
    for (std::size_t k = 0; k < kNumberBoxCount; ++k)
        boxes_[k].format = kBoxes[k].workingFormat;
}

// ---- from the parameters ------------------------------------------------------

void TopNumberBoxes::feed(Box box, double value)
{
    // `Box` may come in as `kNumberBoxCount`, which is a valid enumerator but has no row.
    if (box >= kNumberBoxCount)
        return;
    const BoxRow& row = kBoxes[box];
    if (row.ranged)
        value = clampTo(value, row.low, row.high);
    State& state = boxes_[box];
    // Uses the box's current format, not the table's, since a "format" message may have changed
    // it. Any format but 6 cuts towards zero: 2.9 becomes 2 and -2.9 becomes -2.
    state.value = state.format == 6 ? value : std::trunc(value);
    // The state is written first, so it is already up to date when the chain behind this box runs.
    output(box, state.value);
}

void TopNumberBoxes::takeStandardSphere(double v)
{
    // Kept as given, so that `selectSphereSet` can send it again when the set changes, even if the
    // gate in `output` stops it now.
    held_.sphereStdChoice = v;
    feed(StandardSphere, v);
}

// The element rounded is the index; the entry found becomes the held lite
// choice and goes to the lite sphere box.
void TopNumberBoxes::liteLookup(double v)
{
    const double k = PRT::roundHalfAway(v);
    // Written as a negated range test so that NaN fails it too. An index outside the table leaves
    // the held choice as it was and sends nothing.
    if (!(k >= 0 && k < static_cast<double>(liteTable_.size())))
        return;
    held_.sphereLiteChoice = liteTable_[static_cast<std::uint64_t>(k)];
    feed(LiteSphere, std::trunc(held_.sphereLiteChoice));
}

// Rounds to an index into the two-entry table: 0 gives a depth of 0.3 and 1 gives 1; other indices
// are ignored.
void TopNumberBoxes::modulationLookup(double v)
{
    const double k = PRT::roundHalfAway(v);
    if (!(k >= 0 && k < static_cast<double>(modulationTable_.size())))
        return;
    feed(ModulationDepth, modulationTable_[static_cast<std::uint64_t>(k)]);
}

// Scales the value through a one-element list and feeds the first result on, which starts the
// decay ramp: 0.5 arrives there as 0.425.
void TopNumberBoxes::sendDecayList(double n)
{
    keepOne(decayIn_, n);
    decayOut_.clear();
    for (std::uint64_t i = 0; i < decayIn_.size(); ++i)
        decayOut_.push(applyScale(kDecayScale, decayIn_[i]));
    feed(ScaledDecay, firstOf(decayOut_));
}

// Same path as the decay, but the scaled size ends as the target of a smoother, not of a ramp.
void TopNumberBoxes::sendSizeList(double s)
{
    keepOne(sizeIn_, s);
    sizeOut_.clear();
    for (std::uint64_t i = 0; i < sizeIn_.size(); ++i)
        sizeOut_.push(applyScale(kSizeScale, sizeIn_[i]));
    feed(ScaledSize, firstOf(sizeOut_));
}

// `branch` is 0, 1 or 2 for A, B or C and isn't checked here, so the caller must keep to that
// range.
void TopNumberBoxes::switchBranch(std::size_t branch, double v)
{
    held_.branchSwitch[branch] = v;
    TopChildren& c = children_;
    SwitchFader* const faders[3][2] = {
        {&c.faderALeft, &c.faderARight}, {&c.faderBLeft, &c.faderBRight}, {&c.faderCLeft, &c.faderCRight}};
    // Left and right get the same value at the same patcher time, which keeps the two sides of a
    // branch in step.
    for (SwitchFader* fader : faders[branch]) {
        fader->advanceTime(clock_.patcherTime);
        fader->set_switch_value(v);
    }
}

void TopNumberBoxes::takeContourDebug(double v)
{
    held_.countourDebug = v;
    // The box gets the complement: a value of 1 sends 0 and a value of 0 sends 1.
    feed(Externalisation, 1 - v);
}

void TopNumberBoxes::selectSphereSet(double v)
{
    // 0 selects set 1 (standard) and 1 selects set 2 (lite). This has to be set before the two
    // feeds below, because `output` tests it to decide which of them may pass.
    held_.proLiteSelector = std::trunc(v + 1);
    // Both held choices are sent again, but at most one gets through to `SphereSelect`, so
    // switching sets brings back the choice last made in the new set.
    feed(LiteSphere, std::trunc(held_.sphereLiteChoice));
    feed(StandardSphere, std::trunc(held_.sphereStdChoice));
}

void TopNumberBoxes::setBypassToggle(double value)
{
    bypassToggle_ = value != 0 ? 1.0 : 0.0; // NaN counts as on
    // The ramp time has to be in place before the ramp is started, so the box is read again on
    // each toggle.
    takeBypassRampTime();
    ramps_.rampTo(ramps_.bypassRamp, bypassToggle_);
}

// ---- where each box sends its value -----------------------------------------------

void TopNumberBoxes::output(Box box, double x)
{
    const PRT::MillisecondsTime now = clock_.patcherTime;
    TopChildren& c = children_;
    switch (box) {
    case AzimuthOffset:
        for (auto& p : positionsNow()) {
            p.set_azimuth_offset_number(x);
            // Feeds the last azimuth in again after the offset has changed, so the new offset is
            // applied without waiting for the source to move.
            p.add_azimuth_in1_set(p.lastScaledAzimuth());
        }
        break;
    case ElevationOffset:
        for (auto& p : positionsNow()) {
            p.set_elevation_offset_number(x);
            p.add_elevation_in1_set(p.lastScaledElevation());
        }
        break;
    case Width:
        for (auto& p : positionsNow())
            p.set_number_obj_147_value(x);
        break;
    case PredelayTime:
        sendPredelayTime(x);
        break;
    case LowCut:
        sendEqualiserElement(0, x);
        break;
    case HighCut:
        sendEqualiserElement(1, x);
        break;
    case MidFrequency:
        sendEqualiserElement(2, x);
        break;
    case MidGain:
        sendEqualiserElement(3, x);
        break;
    case StoreMode:
        routing_.setStoreModes(x);
        break;
    case Amount:
        // Turns a percentage into a fraction, 75 into 0.75, and passes it to the box that drives
        // the wet ramp.
        feed(WetAmount, kWetDivisor == 0 ? 0.0 : x / kWetDivisor);
        break;
    case WetAmount:
        ramps_.rampTo(ramps_.wetRamp, x);
        break;
    case Room1To2:
        held_.room1to2 = x;
        c.tank.advanceTime(now);
        // The two mixers are cast to their common base so that one loop can hold both; the tank is
        // advanced before the parts inside it.
        for (RoomMixer* mixer :
             {static_cast<RoomMixer*>(&c.tank.mixer287), static_cast<RoomMixer*>(&c.tank.mixer288)}) {
            mixer->advanceTime(now);
            mixer->set_room1to2_number(x);
        }
        break;
    case Room2Gain:
        roomGains_.room2Left = roomGains_.room2Right = x;
        break;
    case Room1Gain:
        roomGains_.room1Left = roomGains_.room1Right = x;
        break;
    case Volume:
        // Decibels to linear gain, 10^(x / 20): 0 gives 1, 20 gives 10 and -20 gives 0.1.
        held_.volumeGain = std::pow(10.0, x * 0.05);
        c.out.advanceTime(now);
        c.out.set_gain3(held_.volumeGain);
        break;
    case ScaledDecay:
        ramps_.rampTo(ramps_.decayRamp, x);
        break;
    case SphereSelect:
        routing_.sphereRecall(x);
        break;
    case CrosstalkBypass:
        held_.crosstalkBypass = x;
        for (CrosstalkBlock* block :
             {static_cast<CrosstalkBlock*>(&c.crosstalkA), static_cast<CrosstalkBlock*>(&c.crosstalkB),
              static_cast<CrosstalkBlock*>(&c.crosstalkC)}) {
            block->advanceTime(now);
            block->set_bypass_number(x);
        }
        break;
    case StandardSphere:
        // Gate for the standard set: with the lite set selected, the value stays in the box and
        // goes no further.
        if (held_.proLiteSelector == 1)
            feed(SphereSelect, x);
        break;
    case LiteSphere:
        if (held_.proLiteSelector == 2)
            feed(SphereSelect, x);
        break;
    case RendererBypass:
        // The selector counts from 1, so a box value of 0 becomes 1 and a value of 1 becomes 2.
        held_.rilkSelector = x + 1;
        c.rilkBypass.advanceTime(now);
        c.rilkBypass.set_selector_number(held_.rilkSelector);
        break;
    case Externalisation:
        held_.externalisation = x;
        c.out.advanceTime(now);
        // `ext` is a part of the output stage and keeps its own time, so it is advanced after its
        // parent and before it takes the list.
        c.out.ext.advanceTime(now);
        c.out.ext.set_line_segments(single(x));
        break;
    case ModulationDepth:
        held_.modulationDepth = x;
        c.store.advanceTime(now);
        c.store.set_store_depth_factor_value(x);
        break;
    case RangeRecall:
        routing_.rangeRecall(x);
        break;
    case ScaledSize:
        ramps_.scaledSizeSmoother.setTarget(x);
        break;
    case ClippedSize:
        ramps_.sizeSmoother.setTarget(x);
        break;
    case Style:
        held_.styleInput = x;
        c.store.advanceTime(now);
        c.store.set_store_style_value(x);
        break;
    case ContourSelect:
        routing_.contourRecall(x);
        break;
    case LiteSphereDisplay: // display only
    case RiseTimeDisplay:
    case FallTimeDisplay:
    case kNumberBoxCount:
    default:
        break;
    }
}

// Advances all the positions before handing them out, so callers can set values on them straight
// away.
std::array<PRTSubpatcher_720, TopChildren::kPositionCount>& TopNumberBoxes::positionsNow() noexcept
{
    for (auto& p : children_.positions)
        p.advanceTime(clock_.patcherTime);
    return children_.positions;
}

// The ramp time box's first value, when it is finite, into the Bypass ramp.
void TopNumberBoxes::takeBypassRampTime()
{
    // With an empty box or a value that isn't finite, the ramp keeps the time it had.
    if (!bypassRampTimeBox_.empty() && std::isfinite(bypassRampTimeBox_[0]))
        ramps_.bypassRamp.setRampTime(bypassRampTimeBox_[0]);
}

// Also called directly by the start-up object, in which case the predelay box's own stored value
// doesn't change.
void TopNumberBoxes::sendPredelayTime(double ms)
{
    held_.predelayMs = ms;
    ramps_.predelayTo(ms);
}

// Replaces one element and sends the whole list, so the tone stage gets the other three settings
// again with each change.
void TopNumberBoxes::sendEqualiserElement(std::size_t element, double value)
{
    if (element < equaliserList_.size())
        equaliserList_[element] = value;
    children_.out.advanceTime(clock_.patcherTime);
    children_.out.set_tone_list(equaliserList_);
}

void TopNumberBoxes::sendVersion()
{
    children_.versionSink.advanceTime(clock_.patcherTime);
    // Both inputs are held, so a change to one is added to the last value of the other.
    children_.versionSink.set_in1_number(held_.versionLeft + held_.versionRight);
}

// Returns a reference to a shared buffer that the next call overwrites; use the list at once and
// don't keep the reference.
const PRT::list& TopNumberBoxes::single(double value)
{
    keepOne(single_, value);
    return single_;
}

// ---- start-up objects ----------------------------------------------------------

const char* TopNumberBoxes::startupObjectName(std::size_t k) noexcept
{
    return k < kStartupObjectCount ? kStartupObjects[k] : "";
}

// The id is the name's hash as a signed 32-bit number, so it can be negative. An index out of
// range gives 0.
PRT::ClockId TopNumberBoxes::startupClock(std::size_t k) noexcept
{
    return k < kStartupObjectCount ? static_cast<std::int32_t>(tagHash(kStartupObjects[k])) : 0;
}

void TopNumberBoxes::fireStartupObject(std::size_t k)
{
    // Has to be tested before the range check: this object has no list, and the check would turn
    // it away.
    if (k == SampleRate60) {
        sampleRateStartup(clock_.sampleRate);
        return;
    }
    if (k >= startupLists_.size())
        return;
    const PRT::list& values = startupLists_[k];
    const double first = firstOf(values);
    TopChildren& c = children_;
    switch (k) {
    case LowCut49:
        feed(LowCut, first);
        break;
    case Predelay36:
        sendPredelayTime(first);
        break;
    case HighCut67:
        feed(HighCut, first);
        break;
    case MidFreq111:
        feed(MidFrequency, first);
        break;
    case Elevation154:
        feed(ElevationOffset, first);
        break;
    case StoreCommand199:
        // Passes on the whole list, where most cases here take the first element.
        routing_.broadcastStoreCommand(values);
        break;
    case MidGain131:
        feed(MidGain, first);
        break;
    case TankRouting97:
        tankRoutingList_ = values;
        c.tank.advanceTime(clock_.patcherTime);
        for (RoomMixer* mixer :
             {static_cast<RoomMixer*>(&c.tank.mixer287), static_cast<RoomMixer*>(&c.tank.mixer288)}) {
            mixer->advanceTime(clock_.patcherTime);
            mixer->set_room1to2_list(values);
        }
        break;
    case Room2Gain157:
        room2List_ = values;
        // Writes the two gains directly, without going through the gain box.
        roomGains_.room2Left = roomGains_.room2Right = first;
        break;
    case Room1Gain156:
        room1List_ = values;
        roomGains_.room1Left = roomGains_.room1Right = first;
        break;
    case Crosstalk1:
        routing_.sendCrosstalkList(values);
        break;
    case RangeRecall15:
        feed(RangeRecall, first);
        break;
    default:
        break;
    }
}

// Rise over 50 ms, fall over 200 ms, in samples of `rate`.
void TopNumberBoxes::sampleRateStartup(double rate)
{
    // At 48000 the two displays show 9600 and 2400 samples. The smoothers get the rate itself on
    // the last line, not these display values.
    feed(FallTimeDisplay, rate * 0.2);
    feed(RiseTimeDisplay, rate * 0.05);
    ramps_.setSmootherTimes(rate);
}

// ---- messages ----------------------------------------------------------------------

// "valin" into a box or the toggle as if from its feeder, "format" of a box,
// "listin" into a message box, "version" into the adder. A value that is not
// finite is not taken (it would reach the signal path).
void TopNumberBoxes::onNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double number)
{
    const bool finite = std::isfinite(number);
    if (tag == kValIn && finite) {
        // The toggle has no row in the box table, so it is matched by its own tag before the boxes
        // are searched.
        if (objectId == kToggle212)
            setBypassToggle(number);
        else if (const auto box = find(objectId))
            feed(*box, number);
    } else if (tag == kFormat) {
        // Affects the values that come in later; the one already stored is neither converted nor
        // sent again.
        if (const auto box = find(objectId))
            boxes_[*box].format = numberBoxFormat(number);
    } else if (tag == kListIn && finite) {
        // Stores the number without acting on it. The bypass ramp picks it up at the next toggle,
        // or on a bang to that message box.
        setMessageBox(objectId, number);
    } else if (tag == kVersion && finite) {
        held_.versionLeft = number;
        sendVersion();
    }
}

void TopNumberBoxes::onList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& payload)
{
    if (tag == kListIn) {
        setMessageBox(objectId, payload);
    } else if (tag == kVersion) {
        // The right input is stored first, so the sum sent below already includes it: {3, 4} sends
        // 7. With one element the earlier right value stays, and an empty list sets the left to 0.
        if (payload.size() >= 2)
            held_.versionRight = payload[1];
        held_.versionLeft = firstOf(payload);
        sendVersion();
    }
}

void TopNumberBoxes::onBang(PRT::MessageTag tag, PRT::MessageTag objectId)
{
    if (tag == kListIn && objectId == kMessage211) {
        // Changes the ramp time without starting a ramp.
        takeBypassRampTime();
    } else if (tag == kVersion) {
        sendVersion();
    } else if (tag == kStartupBang) {
        // Runs the same code as the scheduled start-up, so a bang to one object's id repeats just
        // that object's action.
        for (std::size_t k = 0; k < kStartupObjectCount; ++k)
            if (objectId == tagHash(startupObjectName(k)))
                fireStartupObject(k);
    }
}

// Points into this object's own members, so nothing is allocated and the caller must not free it.
PRT::list* TopNumberBoxes::messageBox(PRT::MessageTag objectId) noexcept
{
    if (objectId == kMessage211)
        return &bypassRampTimeBox_;
    if (objectId == kMessage89)
        return &message89Box_;
    return nullptr;
}

// Returns false, with nothing changed, when the id is not one of the two message boxes.
bool TopNumberBoxes::setMessageBox(PRT::MessageTag objectId, double number)
{
    PRT::list* target = messageBox(objectId);
    if (target == nullptr)
        return false;
    target->clear();
    target->push(number);
    return true;
}

// Replaces the whole content. An empty list empties the box, and `takeBypassRampTime` then leaves
// the ramp time alone.
bool TopNumberBoxes::setMessageBox(PRT::MessageTag objectId, const PRT::list& values)
{
    PRT::list* target = messageBox(objectId);
    if (target == nullptr)
        return false;
    *target = values;
    return true;
}

} // namespace VRB
