// The top level's wiring: its composition, initialisation and start-up, the
// constant answers it gives the engine, and the events it hands to its parts
// and passes on to its children.
#include "patch/prtmain.h"

#include "patch/common/Clamp.h"
#include "runtime/PatcherState.h"

namespace VRB {

namespace {

const PRT::MessageInfo kVersionInport{"version"};

} // namespace

// Six children share the name "p_obj-226" and are told apart by the third value, 0 to 5. In the
// MIDI table the second number need not be unique: 1 stands for both Sphere parameters and 3 for
// both `Bypass` and `Size_Std`.
prtmain::prtmain()
    : children_({{"pre-A", &preA},
                 {"p_obj-293", &tank},
                 {"RILK-bypass", &rilkBypass},
                 {"p_obj-123", &faderALeft},
                 {"RILK", &rilk},
                 {"p_obj-73", &crosstalkA},
                 {"mtrx-A", &matrixA},
                 {"Blur~", &blur},
                 {"Damp~[1]", &damp1},
                 {"Mix~", &mix},
                 {"p_obj-122", &faderARight},
                 {"p_obj-65", &crosstalkB},
                 {"p_obj-120", &faderBLeft},
                 {"OUT", &out},
                 {"pre-B", &preB},
                 {"mtrx-B", &matrixB},
                 {"p_obj-119", &faderBRight},
                 {"Damp~", &damp2},
                 {"p_obj-110", &faderCLeft},
                 {"p_obj-47", &crosstalkC},
                 {"pre-C", &preC},
                 {"mtrx-C", &matrixC},
                 {"p_obj-108", &faderCRight},
                 {"STORE", &store},
                 {"p_obj-226", &positions[0], 0},
                 {"p_obj-226", &positions[1], 1},
                 {"p_obj-226", &positions[2], 2},
                 {"p_obj-226", &positions[3], 3},
                 {"p_obj-226", &positions[4], 4},
                 {"p_obj-226", &positions[5], 5},
                 {"s[2]", &positionsOfSources12},
                 {"s[1]", &positionsOfSources34},
                 {"s", &positionsOfSources56},
                 {"p_obj-145", &versionSink},
                 {"c", &contourStore}}),
      midiBindings_{{{{Bypass, 3},
                      {Azimuth, 9},
                      {Predelay_Std, 6},
                      {Lowcut_Std, 12},
                      {Highcut_Std, 13},
                      {Mid_freq_Std, 14},
                      {Elevation, 10},
                      {Amount, 7},
                      {Mid_gain_Std, 15},
                      {Volume, 8},
                      {Width, 11},
                      {Decay, 4},
                      {Sphere_Std, 1},
                      {Sphere_Lite, 1},
                      {Size_Std, 3},
                      {Style_Std, 5},
                      {Contour_Std, 2}}}}
{}

prtmain::~prtmain() = default;

// ---- initialisation and start-up ---------------------------------------------------

void prtmain::initialize()
{
    predelayRefLeft_.setName("delaytilde_03_del_bufferobj");
    predelayRefRight_.setName("delaytilde_04_del_bufferobj");
    for (PRT::DataRef* ref : {&predelayRefLeft_, &predelayRefRight_}) {
        ref->setFile(nullptr);
        ref->setKind("buffer~");
        ref->setInternal(true);
    }
    // Defaults come first because `setUpObjects` reads the sample rate they set. The buffers are
    // bound before storage is reserved, and `initialized_` turns true only after start-up has run.
    applyDefaults();
    setUpChildren();
    // `dataRefAt` and `onDataViewUpdate` count on these numbers: 0 is left, 1 is right.
    predelayRefLeft_.setIndex(0);
    predelayRefRight_.setIndex(1);
    predelayBufferLeft_.bind(predelayRefLeft_, engineLink_);
    predelayBufferRight_.bind(predelayRefRight_, engineLink_);
    setUpObjects();
    reserveDataRefs();
    onStartup();
    initialized_ = true;
}

void prtmain::applyDefaults()
{
    clock_ = PRT::PatcherClock{};
    clock_.sampleRate = PRT::kDefaultSampleRate;
    // The reciprocal of the clock's rate; the two have to change together.
    invSampleRate_ = 1.0 / PRT::kDefaultSampleRate;
    maxBlockSize_ = 0;
    sampleCount_ = 0;
    predelayLeft.reset();
    predelayRight.reset();
    ramps_.reset();
    roomGains_ = TopRoomGains{};
    parameters_.reset();
    boxes_.reset();
    routing_.reset();
    transport_.reset();
    midiBindings_.reset();
    buffersSized_ = linesPrepared_ = smoothersPrepared_ = rateStartupPrepared_ = transportPrepared_ = false;
}

void prtmain::setUpChildren()
{
    // The top level's own parameters take the indices from 0 to `kParameterCount` − 1, so the
    // children's numbering begins at `kParameterCount`.
    children_.initializeChildren(engineLink_, this, kParameterCount);
    // Voice numbers start at 1: `positions[0]` becomes voice 1.
    for (std::size_t k = 0; k < kPositionCount; ++k)
        positions[k].setVoiceIndex(static_cast<std::int64_t>(k + 1));
}

PRT::ParameterIndex prtmain::parameterBase(const PRT::PatcherInterface* child) const
{
    // A negative offset becomes 0, so callers never see a negative base.
    const ParameterIndex base = children_.offsetOf(child, kParameterCount);
    return base < 0 ? 0 : base;
}

void prtmain::setUpObjects()
{
    // The sizes are only requested here; `reserveDataRefs` comes later and gets the storage.
    // During `initialize` the rate is the default one set by `applyDefaults`.
    predelayLeft.requestSize(clock_.sampleRate);
    predelayRight.requestSize(clock_.sampleRate);
    boxes_.setUp();
    children_.forEach([](PRT::GeneratedSubpatcher& c) { c.setUpObjects(); });
}

void prtmain::reserveDataRefs()
{
    // Named one by one, unlike the `forEach` of set-up and start-up: a child that needs its lines
    // reserved from here has to be listed. The crosstalk children are reached through their
    // `kernel`, and the predelay buffers come last.
    preA.reserveDataRefs();
    tank.reserveDataRefs();
    crosstalkA.kernel.reserveDataRefs();
    blur.reserveDataRefs();
    crosstalkB.kernel.reserveDataRefs();
    out.reserveDataRefs();
    preB.reserveDataRefs();
    crosstalkC.kernel.reserveDataRefs();
    preC.reserveDataRefs();
    predelayBufferLeft_.reserve();
    predelayBufferRight_.reserve();
}

// The children's start-up, the thirteen start-up objects as clock events at
// the current time, then the parameters sent again in the start-up order.
void prtmain::onStartup()
{
    // The clock moves first because the start-up events below are stamped with
    // `clock_.patcherTime`.
    advanceTime(engineTimeNow());
    children_.forEach([](PRT::GeneratedSubpatcher& c) { c.onStartup(); });
    // Without an engine link the start-up objects get no events, while the parameters are still
    // told to queue theirs.
    if (engineLink_ != nullptr)
        for (std::size_t k = 0; k < TopNumberBoxes::kStartupObjectCount; ++k)
            engineLink_->scheduleClockEvent(this, TopNumberBoxes::startupClock(k), clock_.patcherTime);
    parameters_.queueStartupBangs(engineLink_);
}

// ---- parameters: the top level's own, then none ------------------------------------

PRT::ParameterIndex prtmain::getNumParameters() const { return kParameterCount + children_.parameterCount(); }

PRT::ConstCharPointer prtmain::getParameterName(ParameterIndex index) const
{
    // `getNumParameters` also counts the children's parameters, but an index past the top level's
    // own gets this fixed text. Name and id are the same string.
    return TopParameters::owns(index) ? TopParameters::id(index) : "bogus";
}

PRT::ConstCharPointer prtmain::getParameterId(ParameterIndex index) const
{
    return TopParameters::owns(index) ? TopParameters::id(index) : "bogus";
}

void prtmain::getParameterInfo(ParameterIndex index, PRT::ParameterInfoRecord* info) const
{
    // A foreign index or a null `info` leaves the record untouched.
    if (TopParameters::owns(index) && info != nullptr)
        TopParameters::fillInfo(index, *info);
}

PRT::ParameterValue prtmain::getParameterValue(ParameterIndex index)
{
    return TopParameters::owns(index) ? parameters_.value(index) : 0.0;
}

void prtmain::setParameterValue(ParameterIndex index, PRT::ParameterValue value, MillisecondsTime time)
{
    // Time moves before the value is stored, so whatever the change sets off happens at the
    // event's time. The index is not checked here but left to `parameters_`.
    advanceTime(time);
    parameters_.set(index, value, engineLink_);
}

PRT::ParameterValue prtmain::convertToNormalizedParameterValue(ParameterIndex index, PRT::ParameterValue value) const
{
    return TopParameters::owns(index) ? TopParameters::toNormalized(index, value) : value;
}

PRT::ParameterValue prtmain::convertFromNormalizedParameterValue(ParameterIndex index,
                                                                 PRT::ParameterValue normalised) const
{
    // Other indices have no range to convert to, so the value is only held to 0..1: 1.5 becomes 1,
    // whereas the opposite conversion would let 1.5 through.
    return TopParameters::owns(index) ? TopParameters::fromNormalized(index, normalised)
                                      : clampTo(normalised, 0.0, 1.0);
}

PRT::ParameterValue prtmain::constrainParameterValue(ParameterIndex index, PRT::ParameterValue value) const
{
    return TopParameters::owns(index) ? TopParameters::constrain(index, value) : value;
}

void prtmain::notifyParameter(ParameterIndex index, bool ignoreValue)
{
    // With `ignoreValue` the engine gets 0.0 together with the flag, and the parameter is not
    // read.
    if (engineLink_ != nullptr)
        engineLink_->notifyParameterValueChanged(index, ignoreValue ? 0.0 : getParameterValue(index), ignoreValue);
}

// ---- presets: the parameters' values and the children's sub-states under "__sps" ----

void prtmain::fillPreset(PRT::PatcherStateInterface& state)
{
    advanceTime(engineTimeNow());
    parameters_.fillPreset(state);
    children_.fillPreset(state);
}

// Children first, then the parameters present in the tree.
void prtmain::applyPreset(MillisecondsTime time, PRT::PatcherStateInterface& state)
{
    advanceTime(time);
    children_.applyPreset(time, state);
    parameters_.applyPreset(state, engineLink_);
}

// ---- constant answers ------------------------------------------------------------

PRT::DataRef* prtmain::dataRefAt(Index index)
{
    if (index == 0)
        return &predelayRefLeft_;
    if (index == 1)
        return &predelayRefRight_;
    // Only the two predelay lines are answered for here; every other index gives null, which
    // callers must expect.
    return nullptr;
}

const PRT::MessageInfo& prtmain::messageInfoAt(Index index) const
{
    // Index 0 is the version inport; the base class answers for the rest.
    return index == 0 ? kVersionInport : PatcherInterface::messageInfoAt(index);
}

PRT::ConstCharPointer prtmain::tagToString(PRT::MessageTag tag) const
{
    // Tag 0 is answered without a search. The top level's texts win over the children's, and an
    // unknown tag gives an empty string, not null.
    if (tag == 0)
        return "";
    if (const char* text = TopNumberBoxes::tagText(tag))
        return text;
    if (PRT::ConstCharPointer text = children_.tagToString(tag))
        return text;
    return "";
}

// ---- messages: the top level's own objects first, then every child ----------------

void prtmain::onNumberMessage(PRT::MessageTag tag, PRT::MessageTag objectId, MillisecondsTime time, double number)
{
    advanceTime(time);
    // A message taken by one of the top level's boxes still goes on to the children; nothing here
    // stops it. Lists and bangs follow the same order.
    boxes_.onNumber(tag, objectId, number);
    children_.forwardNumber(tag, objectId, time, number);
}

void prtmain::onListMessage(PRT::MessageTag tag, PRT::MessageTag objectId, MillisecondsTime time,
                            const PRT::list& payload)
{
    advanceTime(time);
    boxes_.onList(tag, objectId, payload);
    children_.forwardList(tag, objectId, time, payload);
}

void prtmain::onBangMessage(PRT::MessageTag tag, PRT::MessageTag objectId, MillisecondsTime time)
{
    advanceTime(time);
    boxes_.onBang(tag, objectId);
    children_.forwardBang(tag, objectId, time);
}

// ---- clocks, MIDI, data views and transport ------------------------------------------

void prtmain::processClockEvent(MillisecondsTime time, PRT::ClockId clockId, bool, double)
{
    advanceTime(time);
    // At most one start-up object fires per event, and an id that matches none is ignored. Clock
    // events are not passed on from here to the children.
    for (std::size_t k = 0; k < TopNumberBoxes::kStartupObjectCount; ++k)
        if (clockId == TopNumberBoxes::startupClock(k)) {
            boxes_.fireStartupObject(k);
            return;
        }
}

void prtmain::processMidiEvent(MillisecondsTime time, PRT::MidiPort, const std::uint8_t* data, Index length)
{
    advanceTime(time);
    // The bindings decide which parameter an event concerns and give a normalised value for it;
    // that value is converted to the parameter's own range and set at the time just reached above.
    midiBindings_.receive(data, length, [this](ParameterIndex parameter, double normalised) {
        setParameterNow(parameter, convertFromNormalizedParameterValue(parameter, normalised));
    });
}

void prtmain::onDataViewUpdate(PRT::DataRefIndex index, MillisecondsTime time)
{
    advanceTime(time);
    // Refreshes an own buffer when the index is 0 or 1; the children are told in either case, with
    // the index unchanged.
    if (index == 0)
        predelayBufferLeft_.update();
    else if (index == 1)
        predelayBufferRight_.update();
    children_.forwardDataViewUpdate(index, time);
}

TopTransport::Moment prtmain::transportMoment() const noexcept
{
    // Call this after `advanceTime`: the first field is then the event's time, while the second is
    // the engine's time now, and the two can differ.
    return {clock_.patcherTime, engineTimeNow(), clock_.sampleRate, clock_.currentBlockLength};
}

void prtmain::onTempoEvent(MillisecondsTime time, double tempo)
{
    advanceTime(time);
    // The transport takes the event first, and its answer decides whether the children hear of it;
    // state, beat time and time signature work the same way.
    if (transport_.tempoEvent(transportMoment(), tempo))
        children_.forwardTempo(time, tempo);
}

void prtmain::onTransportEvent(MillisecondsTime time, std::int32_t state)
{
    advanceTime(time);
    if (transport_.transportEvent(transportMoment(), state))
        children_.forwardTransport(time, state);
}

void prtmain::onBeatTimeEvent(MillisecondsTime time, double beatTime)
{
    advanceTime(time);
    if (transport_.beatTimeEvent(transportMoment(), beatTime))
        children_.forwardBeatTime(time, beatTime);
}

void prtmain::onTimeSignatureEvent(MillisecondsTime time, std::int64_t numerator, std::int64_t denominator)
{
    advanceTime(time);
    if (transport_.timeSignatureEvent(transportMoment(), numerator, denominator))
        children_.forwardTimeSignature(time, numerator, denominator);
}

void prtmain::onBarsBeatsUnitsEvent(MillisecondsTime time, double bars, double beats, double units)
{
    advanceTime(time);
    // No answer is tested here, unlike in the other transport handlers: the children get each of
    // these events.
    transport_.barsBeatsUnitsEvent(transportMoment(), bars, beats, units);
    children_.forwardBarsBeatsUnits(time, bars, beats, units);
}

} // namespace VRB
