// What the top level's number boxes, toggle and message boxes drive (the
// boxes themselves are `TopNumberBoxes`), its twelve start-up values, the
// number messages that reach them, and the short chains between the boxes and
// the signals or children they drive.
#include "patch/prtmain.h"

#include <cmath>

namespace VRB {

namespace {

using PRT::tagHash;

// The texts of the tags the top level uses itself: selectors, then object ids.
constexpr const char* kOwnTags[] = {
    "setup",
    "valin",
    "valout",
    "format",
    "listin",
    "listout",
    "version",
    "startupbang",
    "peak",
    "message_obj-211",
    "message_obj-89",
    "toggle_obj-212",
    "meter~_obj-245",
    "loadbang_obj-60",
    "loadmess_obj-1",
    "loadmess_obj-15",
    "loadmess_obj-36",
    "loadmess_obj-49",
    "loadmess_obj-67",
    "loadmess_obj-97",
    "loadmess_obj-111",
    "loadmess_obj-131",
    "loadmess_obj-154",
    "loadmess_obj-156",
    "loadmess_obj-157",
    "loadmess_obj-199",
};

// The handlers below compare incoming tags with these hashes. A selector added here also needs its
// text in kOwnTags, or tagToString cannot find it among the top level's own tags and falls through
// to the boxes and children.
constexpr PRT::MessageTag kValIn = tagHash("valin");
constexpr PRT::MessageTag kFormat = tagHash("format");
constexpr PRT::MessageTag kListIn = tagHash("listin");
constexpr PRT::MessageTag kVersion = tagHash("version");
constexpr PRT::MessageTag kStartupBang = tagHash("startupbang");

// Start-up values in scheduling order (the sample-rate start-up is the 13th
// start-up object and has no list).
constexpr double kStartupValues[prtmain::kStartupObjectCount - 1] = {20, 0, 20000, 800, 0, 0, 0, 1, 1, 1, 0, 0};
// The enumerators index kStartupValues, startupLists_ and startupObjectName alike, so the order of
// all four must agree: HighCut67 is 2 and picks 20000. SampleRate60 stays last because it has no
// entry in the value table.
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
struct Scale {
    double inLow, inHigh, outLow, outHigh, exponent;
};
// With exponent 1 both are straight lines: 0.5 becomes 0.05 + 0.75 * 0.5 = 0.425 for decay and
// 0.06 + 1.54 * 0.5 = 0.83 for size.
constexpr Scale kDecayScale{0, 1, 0.05, 0.8, 1};
constexpr Scale kSizeScale{0, 1, 0.06, 1.6, 1};

// Normalises x to the input range, bends it by the exponent and stretches it to the output range.
// Nothing is clamped, so an input outside the range extrapolates: 2 through kDecayScale gives
// 1.55. An input range of zero width yields outLow instead of a division by zero.
double applyScale(const Scale& s, double x) noexcept
{
    double r = s.inHigh == s.inLow ? 0.0 : (x - s.inLow) / (s.inHigh - s.inLow);
    if (s.exponent != 1) {
        // The sign is taken out before the power, because std::pow of a negative base with a
        // fractional exponent is NaN.
        r = r > 0 ? std::pow(r, s.exponent) : -std::pow(-r, s.exponent);
        // Zero raised to a negative exponent is infinite, and a large ratio can overflow; both
        // fall back to the low end of the output range.
        if (!std::isfinite(r))
            r = 0;
    }
    return s.outLow + (s.outHigh - s.outLow) * r;
}

// An empty list counts as 0, so callers need no size check of their own.
double firstOf(const PRT::list& values) noexcept { return values.empty() ? 0.0 : values[0]; }

void keepOne(PRT::list& target, double value)
{
    target.clear();
    target.push(value);
}

} // namespace

// Wraps a number for setters that take a list. The reference points at the shared member single_,
// so the next call overwrites what an earlier caller still holds.
const PRT::list& prtmain::single(double value)
{
    keepOne(single_, value);
    return single_;
}

// Only fills state and sends nothing itself: the start-up values wait in startupLists_ until
// fireStartupObject delivers them.
void prtmain::applyBoxDefaults()
{
    boxes_.reset();
    held_ = HeldValues{};
    equaliserList_ = PRT::list{0, 0, 0, 0};
    liteTable_ = PRT::list{1, 2};
    modulationTable_ = PRT::list{0.3, 1};
    for (PRT::list* l : {&decayIn_, &decayOut_, &sizeIn_, &sizeOut_, &storeCommand_, &tankRoutingList_, &crosstalkList_,
                         &room1List_, &room2List_, &single_}) {
        l->clear();
        l->reserve(4); // one-element lists keep their storage: no allocation while the patch runs
    }
    for (std::size_t k = 0; k < startupLists_.size(); ++k)
        startupLists_[k] = PRT::list{kStartupValues[k]};
}

// What travels on is the value returned by the box's store, not the raw input. numberBoxOutput may
// call back in here for a further box (22 to 13, 264 or 85 to 18), all before this call returns,
// so a new link must not close a loop or the recursion would not end.
void prtmain::feedNumberBox(NumberBox box, double value)
{
    if (box < kNumberBoxCount)
        numberBoxOutput(box, boxes_.store(box, value));
}

// Where each box sends its value: the store recalls (sphere, contour, range,
// mode) and the graph behind them are in TopLevelGraph.cpp.
void prtmain::numberBoxOutput(NumberBox box, double x)
{
    // Destinations are brought to this time before they take a value, so the caller has to advance
    // the top level's clock first.
    const MillisecondsTime now = clock_.patcherTime;
    switch (box) {
    case Box6:
        for (auto& p : positions)
            p.advanceTime(now);
        // A second pass, so every position subpatcher already has the current time when the first
        // one takes its offset. The offset goes in before the last scaled azimuth is entered
        // again, so that azimuth arrives with the new offset in place.
        for (auto& p : positions) {
            p.set_azimuth_offset_number(x);
            p.add_azimuth_in1_set(p.lastScaledAzimuth());
        }
        break;
    case Box5:
        for (auto& p : positions)
            p.advanceTime(now);
        // Same order as for the azimuth: offset first, then the last scaled elevation once more.
        for (auto& p : positions) {
            p.set_elevation_offset_number(x);
            p.add_elevation_in1_set(p.lastScaledElevation());
        }
        break;
    case Box230:
        for (auto& p : positions)
            p.advanceTime(now);
        for (auto& p : positions)
            p.set_number_obj_147_value(x);
        break;
    case Box176:
        sendPredelayTime(x);
        break;
    case Box136:
        sendEqualiserElement(0, x);
        break;
    case Box137:
        sendEqualiserElement(1, x);
        break;
    case Box143:
        sendEqualiserElement(2, x);
        break;
    case Box144:
        sendEqualiserElement(3, x);
        break;
    case Box266:
        setStoreModes(x);
        break;
    case Box22:
        // Turns a percentage into a fraction, 35 into 0.35, and passes it through Box13, so that
        // box holds the fraction too before the ramp starts. A value fed to Box13 directly is not
        // divided.
        feedNumberBox(Box13, kWetDivisor == 0 ? 0.0 : x / kWetDivisor);
        break;
    case Box13:
        rampTo(wetRamp, x);
        break;
    case Box175:
        held_.room1to2 = x;
        // The container takes the time before the mixers inside it do.
        tank.advanceTime(now);
        for (RoomMixer* mixer : {static_cast<RoomMixer*>(&tank.mixer287), static_cast<RoomMixer*>(&tank.mixer288)}) {
            mixer->advanceTime(now);
            mixer->set_room1to2_number(x);
        }
        break;
    case Box32:
        room2GainLeft = room2GainRight = x;
        break;
    case Box19:
        room1GainLeft = room1GainRight = x;
        break;
    case Box148:
        // Decibels to linear gain: 0 gives 1, 20 gives 10 and -6 gives about 0.501.
        held_.volumeGain = std::pow(10.0, x * 0.05);
        out.advanceTime(now);
        out.set_gain3(held_.volumeGain);
        break;
    case Box26:
        rampTo(decayRamp, x);
        break;
    case Box18:
        sphereRecall(x);
        break;
    case Box56:
        held_.crosstalkBypass = x;
        for (CrosstalkBlock* block :
             {static_cast<CrosstalkBlock*>(&crosstalkA), static_cast<CrosstalkBlock*>(&crosstalkB),
              static_cast<CrosstalkBlock*>(&crosstalkC)}) {
            block->advanceTime(now);
            block->set_bypass_number(x);
        }
        break;
    case Box264:
        // Box264 and Box85 compete for Box18, and the selector lets one through: 1 for Box264, 2
        // for Box85. The box not selected still keeps its new value but does not pass it on, and
        // any other selector value blocks both.
        if (held_.proLiteSelector == 1)
            feedNumberBox(Box18, x);
        break;
    case Box85:
        if (held_.proLiteSelector == 2)
            feedNumberBox(Box18, x);
        break;
    case Box153:
        // Shifts the zero-based input to a one-based selector, 0 to 1; the shifted number is the
        // one held.
        held_.rilkSelector = x + 1;
        rilkBypass.advanceTime(now);
        rilkBypass.set_selector_number(held_.rilkSelector);
        break;
    case Box219:
        held_.externalisation = x;
        out.advanceTime(now);
        out.ext.advanceTime(now);
        out.ext.set_line_segments(single(x));
        break;
    case Box127:
        held_.modulationDepth = x;
        store.advanceTime(now);
        store.set_store_depth_factor_value(x);
        break;
    case Box34:
        rangeRecall(x);
        break;
    case Box30:
        scaledSizeSmoother.setTarget(x);
        break;
    case Box223:
        sizeSmoother.setTarget(x);
        break;
    case Box66:
        held_.styleInput = x;
        store.advanceTime(now);
        store.set_store_style_value(x);
        break;
    case Box166:
        contourRecall(x);
        break;
    case Box70: // display only
    case Box72:
    case Box74:
    case kNumberBoxCount:
    default:
        break;
    }
}

void prtmain::setBypassToggle(double value)
{
    const double on = boxes_.setToggle(value);
    // The ramp time must be taken before rampTo, so that this very ramp already runs with it.
    takeBypassRampTime();
    rampTo(bypassRamp, on);
}

void prtmain::takeBypassRampTime()
{
    // Without a value from the boxes the ramp keeps the time it had.
    if (const auto ms = boxes_.bypassRampTime())
        bypassRamp.setRampTime(*ms);
}

// Keeps the raw and the scaled value in separate lists and feeds the scaled one to Box26, which
// ramps to it: 0.4 arrives there as 0.35.
void prtmain::sendDecayList(double n)
{
    keepOne(decayIn_, n);
    decayOut_.clear();
    for (std::uint64_t i = 0; i < decayIn_.size(); ++i)
        decayOut_.push(applyScale(kDecayScale, decayIn_[i]));
    feedNumberBox(Box26, firstOf(decayOut_));
}

// The size counterpart of sendDecayList; the scaled value ends up as the target of
// scaledSizeSmoother by way of Box30.
void prtmain::sendSizeList(double s)
{
    keepOne(sizeIn_, s);
    sizeOut_.clear();
    for (std::uint64_t i = 0; i < sizeIn_.size(); ++i)
        sizeOut_.push(applyScale(kSizeScale, sizeIn_[i]));
    feedNumberBox(Box30, firstOf(sizeOut_));
}

// The equaliser takes its four settings as one list, so changing one element resends the other
// three as they stand. An index past the end changes nothing, but the list is still sent.
void prtmain::sendEqualiserElement(std::size_t element, double value)
{
    if (element < equaliserList_.size())
        equaliserList_[element] = value;
    out.advanceTime(clock_.patcherTime);
    out.set_tone_list(equaliserList_);
}

// [v] through the table [1, 2]: the element rounded is the index; the entry
// found becomes the held lite choice and goes to "number_obj-85".
void prtmain::liteLookup(double v)
{
    const double k = PRT::roundHalfAway(v);
    // Written as a negated test so that NaN is rejected as well, before the cast to an index. An
    // input of 1 selects entry 2, while 2 lies past the table and is dropped without output.
    if (!(k >= 0 && k < static_cast<double>(liteTable_.size())))
        return;
    held_.sphereLiteChoice = liteTable_[static_cast<std::uint64_t>(k)];
    feedNumberBox(Box85, std::trunc(held_.sphereLiteChoice));
}

// [v] through the table [0.3, 1] into "number_obj-127".
void prtmain::modulationLookup(double v)
{
    const double k = PRT::roundHalfAway(v);
    // Same guard as in liteLookup: 0 selects 0.3, 1 selects 1, and anything outside the table
    // leaves Box127 alone.
    if (!(k >= 0 && k < static_cast<double>(modulationTable_.size())))
        return;
    feedNumberBox(Box127, modulationTable_[static_cast<std::uint64_t>(k)]);
}

void prtmain::sendVersion()
{
    versionSink.advanceTime(clock_.patcherTime);
    versionSink.set_in1_number(held_.versionLeft + held_.versionRight);
}

// Both results are for display and go no further than their boxes; a rate of 48000 shows 9600 and
// 2400.
void prtmain::showSmootherTimes(double rate)
{
    feedNumberBox(Box72, rate * 0.2);
    feedNumberBox(Box74, rate * 0.05);
}

void prtmain::fireStartupObject(std::size_t k)
{
    // Must come before the bounds check, since this object has no list and would be turned away
    // there.
    if (k == SampleRate60) {
        sampleRateStartup(clock_.sampleRate);
        return;
    }
    if (k >= startupLists_.size())
        return;
    const PRT::list& values = startupLists_[k];
    const double first = firstOf(values);
    switch (k) {
    case LowCut49:
        feedNumberBox(Box136, first);
        break;
    case Predelay36:
        sendPredelayTime(first);
        break;
    case HighCut67:
        feedNumberBox(Box137, first);
        break;
    case MidFreq111:
        feedNumberBox(Box143, first);
        break;
    case Elevation154:
        feedNumberBox(Box5, first);
        break;
    case StoreCommand199:
        broadcastStoreCommand(values);
        break;
    case MidGain131:
        feedNumberBox(Box144, first);
        break;
    case TankRouting97:
        // The routing goes to the same two mixers that Box175 feeds, but as a list and without
        // passing that box.
        tankRoutingList_ = values;
        tank.advanceTime(clock_.patcherTime);
        for (RoomMixer* mixer : {static_cast<RoomMixer*>(&tank.mixer287), static_cast<RoomMixer*>(&tank.mixer288)}) {
            mixer->advanceTime(clock_.patcherTime);
            mixer->set_room1to2_list(values);
        }
        break;
    case Room2Gain157:
        room2List_ = values;
        room2GainLeft = room2GainRight = first;
        break;
    case Room1Gain156:
        room1List_ = values;
        room1GainLeft = room1GainRight = first;
        break;
    case Crosstalk1:
        sendCrosstalkList(values);
        break;
    case RangeRecall15:
        feedNumberBox(Box34, first);
        break;
    default:
        break;
    }
}

// Number messages: "valin" into a box or the toggle as if from its feeder,
// "format" of a box, "listin" into a message box, "version" into the adder;
// then on to every child. A value that is not finite is not taken by the top
// level's own objects (it would reach the signal path); the children still
// receive the message.
void prtmain::onNumberMessage(PRT::MessageTag tag, PRT::MessageTag objectId, MillisecondsTime time, double number)
{
    // The clock moves first because everything called below reads clock_.patcherTime.
    advanceTime(time);
    const bool finite = std::isfinite(number);
    if (tag == kValIn && finite) {
        if (TopNumberBoxes::isToggle(objectId))
            setBypassToggle(number);
        else if (const auto box = TopNumberBoxes::find(objectId))
            feedNumberBox(*box, number);
    } else if (tag == kFormat) {
        if (const auto box = TopNumberBoxes::find(objectId))
            boxes_.setFormat(*box, number);
    } else if (tag == kListIn && finite) {
        boxes_.setMessageBox(objectId, number);
    } else if (tag == kVersion && finite) {
        // A lone number replaces the left operand; the right one stays from the last list that had
        // two elements.
        held_.versionLeft = number;
        sendVersion();
    }
    children_.forwardNumber(tag, objectId, time, number);
}

void prtmain::onListMessage(PRT::MessageTag tag, PRT::MessageTag objectId, MillisecondsTime time,
                            const PRT::list& payload)
{
    advanceTime(time);
    if (tag == kListIn) {
        boxes_.setMessageBox(objectId, payload);
    } else if (tag == kVersion) {
        // The right operand is stored before the sum is sent, so [1, 2] yields 3 at once. A single
        // element leaves the right side as it was, and an empty list sets the left side to 0.
        if (payload.size() >= 2)
            held_.versionRight = payload[1];
        held_.versionLeft = firstOf(payload);
        sendVersion();
    }
    children_.forwardList(tag, objectId, time, payload);
}

void prtmain::onBangMessage(PRT::MessageTag tag, PRT::MessageTag objectId, MillisecondsTime time)
{
    advanceTime(time);
    if (tag == kListIn && TopNumberBoxes::isBypassRampTimeBox(objectId)) {
        // Takes over the ramp time without starting a ramp or changing the toggle.
        takeBypassRampTime();
    } else if (tag == kVersion) {
        sendVersion();
    } else if (tag == kStartupBang) {
        // The position of the matching name is the index fireStartupObject expects; an id that
        // matches none fires nothing here and still reaches the children.
        for (std::size_t k = 0; k < kStartupObjectCount; ++k)
            if (objectId == tagHash(startupObjectName(k)))
                fireStartupObject(k);
    }
    children_.forwardBang(tag, objectId, time);
}

// Searches the top level's own texts, then the boxes, then the children, and the first match wins.
// Tag 0 and a tag nobody knows give an empty text, so a null from the children is not passed on.
PRT::ConstCharPointer prtmain::tagToString(PRT::MessageTag tag) const
{
    if (tag == 0)
        return "";
    for (const char* text : kOwnTags)
        if (tagHash(text) == tag)
            return text;
    if (const auto box = TopNumberBoxes::find(tag))
        return TopNumberBoxes::id(*box);
    if (PRT::ConstCharPointer text = children_.tagToString(tag))
        return text;
    return "";
}

} // namespace VRB
