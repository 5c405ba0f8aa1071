/*
 * Turns one Style number into six results (a list for the output stage, three ramped signals and
 * two gain factors) and passes recalled lists from the stores to where they are used. The
 * constructor wires the store outlets to container routes, which prepend a band number, cut a
 * matrix list into cells, or rewrite the ranges that the next Style value is scaled with. Number
 * boxes sit between the scalers and the destinations, so a value typed into a box takes the same
 * path as a computed one. Setters queue ramp segments and run() renders them, with sampleCount_ as
 * their common time base.
 */
#include "patch/store/StoreContainer.h"

#include "patch/common/NumberBoxFormat.h"

#include <cmath>

namespace VRB {

namespace {

constexpr auto kStoreTags = PRT::withBoxSelectors({
    "startupbang",
    "STORE/message_obj-207",
    "STORE/message_obj-5",
    // number boxes, in the order of `NumberBox`
    "STORE/number_obj-96",
    "STORE/number_obj-67",
    "STORE/number_obj-19",
    "STORE/number_obj-24",
    "STORE/number_obj-80",
    "STORE/number_obj-78",
    "STORE/number_obj-98",
    "STORE/loadbang_obj-34",
    "STORE/loadbang_obj-208",
});
// The box tags begin at position 3 of the literal list above, so 9 counts on six entries that
// withBoxSelectors puts in front. Adding or removing a tag before "STORE/number_obj-96" shifts
// this index, and handleNumber would then match the wrong boxes.
constexpr std::size_t kFirstNumberBoxTag = 9;

constexpr PRT::ClockId clockOf(const char* objectId) { return static_cast<std::int32_t>(PRT::tagHash(objectId)); }

// The order matters: the three public clock ids below are read from this array by position.
constexpr PRT::ClockId kStoreClocks[] = {clockOf("STORE/loadbang_obj-208"), clockOf("STORE/loadbang_obj-34"),
                                         clockOf("STORE/line_end")};
constexpr PRT::SubpatcherShape kStoreShape{.signalOutParams = 3, .tags = kStoreTags, .clocks = kStoreClocks};

const PRT::MessageTag kValIn = PRT::tagHash("valin");
const PRT::MessageTag kFormat = PRT::tagHash("format");
const PRT::MessageTag kListIn = PRT::tagHash("listin");
const PRT::MessageTag kStartupBang = PRT::tagHash("startupbang");

} // namespace

const PRT::ClockId StoreContainer::kLimiterStartupClock = kStoreClocks[0];
const PRT::ClockId StoreContainer::kGainStartupClock = kStoreClocks[1];
const PRT::ClockId StoreContainer::kRampEndClock = kStoreClocks[2];

void ListChopper::applyDefaults()
{
    // applyDefaults is what fixes the sizes: with 12 and 3, a full 48-value list becomes 4 chunks
    // of 4 groups, so 16 cellOut calls.
    chunkSize_ = 12;
    groupSize_ = 3;
    // A matrix list holds 48 values; the chunk and group keep their storage.
    lastList_.reserve(48);
    chunk_.reserve(16);
    group_.reserve(8);
}

void ListChopper::setList(const PRT::list& values)
{
    // The list is kept before the empty check, so an empty list replaces the remembered one but
    // sends nothing.
    lastList_ = values;
    const double c = chunkSize_ > 1 ? chunkSize_ : 1.0; // NaN gives 1
    if (values.empty())
        return;
    chunk_.clear();
    for (std::uint64_t i = 0; i < values.size(); ++i) {
        // A full chunk is sent only when another value arrives, so the last chunk, full or
        // partial, is left for the call after the loop. With 14 values, 12 go out here as four
        // groups and the last 2 go out afterwards as one short group. The equality test needs a
        // whole-number chunk size.
        if (static_cast<double>(chunk_.size()) == c) {
            sendChunk();
            chunk_.clear();
        }
        chunk_.push(values.at(i));
    }
    sendChunk();
}

// Splits the current chunk with the same flush-before-push pattern as setList. Grouping restarts
// with each chunk, so a group never spans two chunks. Each group is stamped with the chopper's own
// clock, which is why the routes advance that clock before handing over a list.
void ListChopper::sendChunk()
{
    const double g = groupSize_ > 1 ? groupSize_ : 1.0;
    group_.clear();
    for (std::uint64_t i = 0; i < chunk_.size(); ++i) {
        if (static_cast<double>(group_.size()) == g) {
            cellOut(currentPatcherTime(), group_);
            group_.clear();
        }
        group_.push(chunk_.at(i));
    }
    if (!group_.empty())
        cellOut(currentPatcherTime(), group_);
}

// Adopts the children under their patch names, in member order, before any routes are bound. The
// outlet and ramp callbacks receive this container as a raw pointer, so it has to stay at the same
// address while they are bound.
StoreContainer::StoreContainer() noexcept : GeneratedSubpatcher(kStoreShape)
{
    adopt({{"s[3]", &s3}, {"s[9]", &s9},   {"c", &c},       {"s[12]", &s12},     {"iter[2]", &iter2}, {"s[6]", &s6},
           {"s[2]", &s2}, {"s[8]", &s8},   {"s[10]", &s10}, {"iter[1]", &iter1}, {"s[5]", &s5},       {"s[1]", &s1},
           {"s[7]", &s7}, {"s[11]", &s11}, {"iter", &iter}, {"s[4]", &s4},       {"s", &s},           {"t[5]", &t5},
           {"t[4]", &t4}, {"t[1]", &t1},   {"t[3]", &t3},   {"t", &t},           {"t[2]", &t2}});
    bindInnerRoutes();
    for (LineRamp* ramp : {&depthRamp_, &tapRamp_, &cutoffRamp_})
        ramp->onQueueEnd(this, [](void* self) { static_cast<StoreContainer*>(self)->scheduleRampEnd(); });
}

namespace {

// Binds a store's list and number outlets to one route of the container; the
// number outlet sends [value] down the same route.
template <auto Route>
void bindStoreRoute(ListStore& store, StoreContainer& owner) noexcept
{
    // Route is a captureless lambda passed as a template argument, so it needs no storage and the
    // container arrives through the self pointer.
    store.listout.bind(&owner, [](void* self, PRT::MillisecondsTime time, const PRT::list& values) {
        Route(*static_cast<StoreContainer*>(self), time, values);
    });
    store.listoutNumber.bind(&owner, [](void* self, PRT::MillisecondsTime time, double value) {
        auto& container = *static_cast<StoreContainer*>(self);
        // The list handed on here is the shared single_ buffer, so a route must use or copy it
        // before the next number arrives.
        Route(container, time, container.singleList(value));
    });
}

} // namespace

// The routes that stay inside the container: the equaliser stores through
// their band prepends, the matrix stores into their choppers, the t-stores
// into the ranges of the Style scalers. Each brings the container's clock to
// the store's time first, and a chopper's clock to the container's.
void StoreContainer::bindInnerRoutes() noexcept
{
    // The band numbers run against the store numbers: "s[4]" is band 3, "s[5]" band 2 and "s[6]"
    // band 1.
    bindStoreRoute<[](StoreContainer& self, PRT::MillisecondsTime time, const PRT::list& values) {
        self.prependBand(3, time, values);
    }>(s4, *this);
    bindStoreRoute<[](StoreContainer& self, PRT::MillisecondsTime time, const PRT::list& values) {
        self.prependBand(2, time, values);
    }>(s5, *this);
    bindStoreRoute<[](StoreContainer& self, PRT::MillisecondsTime time, const PRT::list& values) {
        self.prependBand(1, time, values);
    }>(s6, *this);
    bindStoreRoute<[](StoreContainer& self, PRT::MillisecondsTime time, const PRT::list& values) {
        self.advanceTime(time);
        self.advanceChild(self.iter1);
        self.iter1.set_iter_mtrxB_list(values);
    }>(s10, *this);
    bindStoreRoute<[](StoreContainer& self, PRT::MillisecondsTime time, const PRT::list& values) {
        self.advanceTime(time);
        self.advanceChild(self.iter);
        self.iter.set_iter_mtrxC_list(values);
    }>(s11, *this);
    bindStoreRoute<[](StoreContainer& self, PRT::MillisecondsTime time, const PRT::list& values) {
        self.advanceTime(time);
        self.advanceChild(self.iter2);
        self.iter2.set_iter_mtrxA_list(values);
    }>(s12, *this);
    // Scaler numbers do not follow the store names: "t[2]" feeds 1, "t[3]" 2, "t" 3, "t[1]" 4,
    // "t[5]" 5 and "t[4]" 6. Swapping two of them would silently change which Style branch a
    // recall alters.
    bindStoreRoute<[](StoreContainer& self, PRT::MillisecondsTime time, const PRT::list& values) {
        self.advanceTime(time);
        self.setStyleRange(1, values);
    }>(t2, *this);
    bindStoreRoute<[](StoreContainer& self, PRT::MillisecondsTime time, const PRT::list& values) {
        self.advanceTime(time);
        self.setStyleRange(2, values);
    }>(t3, *this);
    bindStoreRoute<[](StoreContainer& self, PRT::MillisecondsTime time, const PRT::list& values) {
        self.advanceTime(time);
        self.setStyleRange(3, values);
    }>(t, *this);
    bindStoreRoute<[](StoreContainer& self, PRT::MillisecondsTime time, const PRT::list& values) {
        self.advanceTime(time);
        self.setStyleRange(4, values);
    }>(t1, *this);
    bindStoreRoute<[](StoreContainer& self, PRT::MillisecondsTime time, const PRT::list& values) {
        self.advanceTime(time);
        self.setStyleRange(5, values);
    }>(t5, *this);
    bindStoreRoute<[](StoreContainer& self, PRT::MillisecondsTime time, const PRT::list& values) {
        self.advanceTime(time);
        self.setStyleRange(6, values);
    }>(t4, *this);
}

const PRT::list& StoreContainer::singleList(double value)
{
    single_.clear();
    single_.push(value);
    return single_;
}

// Builds [band, values...] in bandList_ and sends it, so band 2 with [a, b] leaves as [2, a, b].
// The buffer is cleared first, so values must not be bandList_ itself. An empty list still sends
// [band].
void StoreContainer::prependBand(double band, PRT::MillisecondsTime time, const PRT::list& values)
{
    advanceTime(time);
    bandList_.clear();
    bandList_.push(band);
    for (std::uint64_t i = 0; i < values.size(); ++i)
        bandList_.push(values.at(i));
    eqList(currentPatcherTime(), bandList_);
}

void StoreContainer::rampSegments(LineRamp& ramp, const PRT::list& segments)
{
    // sampleCount_ holds the samples rendered before the current block, and the offset inside the
    // block is passed separately, so a segment can start in mid-block.
    ramp.rampMessage(segments, sampleCount_, patcherClock().sampleOffset, currentSampleRate());
}

void StoreContainer::scheduleRampEnd()
{
    if (auto* engine = engineLink()) {
        // The length of one block in milliseconds: 480 samples at 48000 Hz give 10 ms. Without an
        // engine link nothing is scheduled.
        const double blockMs = static_cast<double>(blockSize()) * 1000.0 / currentSampleRate();
        engine->scheduleClockEvent(this, kRampEndClock, currentPatcherTime() + blockMs);
    }
}

void StoreContainer::run(const PRT::SampleValue* const*, PRT::SampleValue* const* out, PRT::Index n)
{
    // The children get no signal buffers; their run only has to cover the same n samples.
    const auto runChildren = [n](std::initializer_list<GeneratedSubpatcher*> children) {
        for (GeneratedSubpatcher* child : children)
            runChild(*child, nullptr, nullptr, n);
    };
    runChildren({&s3, &s9, &c, &s12, &iter2, &s6, &s2, &s8, &s10, &iter1, &s5, &s1, &s7, &s11, &iter, &s4, &s, &t5});
    depthRamp_.process(out[0], n, sampleCount_);
    runChildren({&t4, &t1, &t3});
    tapRamp_.process(out[1], n, sampleCount_);
    runChildren({&t});
    cutoffRamp_.process(out[2], n, sampleCount_);
    runChildren({&t2});
    // The count moves only after all three ramps have run, so they share the same block start.
    // Advancing it earlier would shift the later ramps by a block.
    sampleCount_ += n;
}

void StoreContainer::applyDefaults()
{
    for (LineRamp* ramp : {&depthRamp_, &tapRamp_, &cutoffRamp_})
        ramp->restoreDefaults(50, true);
    sampleCount_ = 0;
    // This also puts each box back to format 6, which keeps fractions.
    boxes_ = {};
    styleValue_ = 0;
    scalers_ = {
        {{0, 1, 0, 100, 1}, {0, 1, 0, 100, 1}, {0, 1, 0, 1, 1}, {0, 1, 0, 1, 1}, {0, 1, 0, 100, 1}, {0, 1, 0, 1, 1}}};
    // A falling curve: 0 gives 20000 Hz and 100 gives 800 Hz. An input of 12.5 becomes 0.125, its
    // power is about 0.5, and the result is about 20000 - 19200 * 0.5 = 10400 Hz.
    dampingScale_ = {0, 100, 20000, 800, 0.333333};
    powerExponent_ = 1;
    depthInput_ = 0;
    depthFactor_ = 1;
    tapDivisor_ = 100;
    // An equaliser list is a band number and ten settings; the others hold one value.
    bandList_.clear();
    bandList_.reserve(16);
    for (PRT::list* one : {&single_, &styleSplit_, &rampTarget_}) {
        one->clear();
        one->reserve(1);
    }
}

void StoreContainer::takeParentTime() noexcept
{
    if (const PRT::PatcherInterface* parent = parentPatcher())
        advanceTime(parent->currentPatcherTime());
}

// With the default ranges, x = 0.5 sends [50] to the Style chain, a depth target of 0.5 * 1 * 100
// = 50, 0.5 dB (a factor of about 1.06) to both gains, a tap target of 50 / 100 = 0.5 and a cutoff
// of about 4760 Hz.
void StoreContainer::set_store_style_value(double x)
{
    styleValue_ = x;
    takeParentTime();
    styleSplit_.clear();
    styleSplit_.push(scalers_[4](x));
    set_out_style_split_list(styleSplit_);
    takeParentTime();
    // The power is applied to x before the scaler, and a result that is not finite, such as a
    // negative x with a fractional exponent, counts as 0.
    set_store_number_obj_96_value(scalers_[5](boundedPower(x, powerExponent_)));
    takeParentTime();
    set_store_number_obj_78_value(scalers_[3](x));
    takeParentTime();
    set_store_number_obj_80_value(scalers_[2](x));
    takeParentTime();
    set_store_number_obj_19_value(tapDivisor_ == 0 ? 0.0 : scalers_[1](x) / tapDivisor_);
    takeParentTime();
    set_store_number_obj_24_value(dampingScale_(scalers_[0](x)));
}

void StoreContainer::set_store_depth_factor_value(double f)
{
    depthFactor_ = f;
    // Uses the value box 96 last let through, so a depth of 0.5 with a factor of 0.3 gives a
    // target of 15.
    set_store_number_obj_67_value(depthInput_ * depthFactor_ * 100);
}

double StoreContainer::passBox(NumberBox box, double value) noexcept
{
    NumberBoxState& state = boxes_[box];
    // Any format but 6 cuts toward zero, so 2.7 becomes 2 and -2.7 becomes -2. The box indexes
    // boxes_ directly, so it must be one of the seven real ones.
    state.value = state.format == 6 ? value : std::trunc(value);
    return state.value;
}

void StoreContainer::set_store_number_obj_96_value(double v)
{
    // The depth is stored after the format rule, so a whole-number format on this box also
    // coarsens later factor changes. The product then passes through box 67, which applies its own
    // format.
    depthInput_ = passBox(Box96, v);
    set_store_number_obj_67_value(depthInput_ * depthFactor_ * 100);
}

void StoreContainer::set_store_number_obj_67_value(double v)
{
    set_store_ramp1_segments(singleTarget(passBox(Box67, v)));
}

void StoreContainer::set_store_number_obj_19_value(double v)
{
    set_store_ramp2_segments(singleTarget(passBox(Box19, v)));
}

void StoreContainer::set_store_number_obj_24_value(double v)
{
    set_store_ramp3_segments(singleTarget(passBox(Box24, v)));
}

void StoreContainer::set_store_number_obj_80_value(double v)
{
    // Decibels to an amplitude factor, 10^(dB / 20): 0 dB gives 1 and 6 dB gives about 1.995.
    outputGain(currentPatcherTime(), std::pow(10.0, passBox(Box80, v) * 0.05));
}

void StoreContainer::set_store_number_obj_78_value(double v)
{
    roomGain(currentPatcherTime(), std::pow(10.0, passBox(Box78, v) * 0.05));
}

void StoreContainer::set_out_style_split_list(const PRT::list& values)
{
    // The Style setter passes styleSplit_ itself, so the copy is needed only for a list from
    // elsewhere.
    if (&values != &styleSplit_)
        styleSplit_ = values;
    styleChain(currentPatcherTime(), styleSplit_);
}

// The ramp setters share this one buffer, so the returned list is valid only until the next call.
// It carries no time, which leaves the ramp on its default.
const PRT::list& StoreContainer::singleTarget(double value)
{
    rampTarget_.clear();
    rampTarget_.push(value);
    return rampTarget_;
}

// The scaler number counts from 1 and anything outside 1 to 6 is ignored. For scaler 6, [0.2, 0.8,
// 2] sets the range and the exponent, so x = 0.5 later gives 0.25 and then 0.2 + 0.6 * 0.25 =
// 0.35.
void StoreContainer::setStyleRange(std::size_t scaler, const PRT::list& values)
{
    if (scaler < 1 || scaler > kStyleScalerCount)
        return;
    RangeScaler& range = scalers_[scaler - 1];
    if (values.size() > 0)
        range.outLow = values.at(0);
    if (values.size() > 1)
        range.outHigh = values.at(1);
    if (scaler == 6) {
        // The exponent goes to the separate power step; the scaler's own exponent stays 1, or the
        // curve would be applied twice.
        if (values.size() > 2)
            powerExponent_ = values.at(2);
        if (values.size() > 0)
            passBox(Box98, values.at(0));
    }
}

void StoreContainer::setUpObjects()
{
    // Both lists are filled before the start-up clocks fire, as an empty box sends nothing.
    limiterBox_ = PRT::list{0, 0, 5, 0, 5, 1500, 1, 2};
    gainBox_ = PRT::list{3.758374};
    for (NumberBoxState& box : boxes_)
        box.format = 6;
    for (ListStore* store : allStores())
        store->setUpObjects();
}

void StoreContainer::onStartup()
{
    // The clock takes the engine's time first, so both start-up events are due at the present
    // moment. The lists leave from onClock, not from here.
    advanceTime(engineTime());
    if (auto* engine = engineLink()) {
        engine->scheduleClockEvent(this, kLimiterStartupClock, currentPatcherTime());
        engine->scheduleClockEvent(this, kGainStartupClock, currentPatcherTime());
    }
}

void StoreContainer::emit_store_message_obj_207()
{
    if (!limiterBox_.empty())
        limiterSettings(currentPatcherTime(), limiterBox_);
}

void StoreContainer::emit_store_message_obj_5()
{
    if (!gainBox_.empty())
        firstGain(currentPatcherTime(), gainBox_);
}

void StoreContainer::onClock(PRT::ClockId id)
{
    if (id == kLimiterStartupClock)
        emit_store_message_obj_207();
    else if (id == kGainStartupClock)
        emit_store_message_obj_5();
}

void StoreContainer::setNumberBox(NumberBox box, double value)
{
    switch (box) {
    case Box96:
        set_store_number_obj_96_value(value);
        break;
    case Box67:
        set_store_number_obj_67_value(value);
        break;
    case Box19:
        set_store_number_obj_19_value(value);
        break;
    case Box24:
        set_store_number_obj_24_value(value);
        break;
    case Box80:
        set_store_number_obj_80_value(value);
        break;
    case Box78:
        set_store_number_obj_78_value(value);
        break;
    case Box98: // "STORE/number_obj-98" only shows its value
    case kNumberBoxCount:
    default:
        passBox(box, value);
        break;
    }
}

// Gives null for an id that is not a message box, which both list handlers test before writing.
PRT::list* StoreContainer::messageBox(PRT::MessageTag objectId) noexcept
{
    if (objectId == PRT::tagHash("STORE/message_obj-207"))
        return &limiterBox_;
    if (objectId == PRT::tagHash("STORE/message_obj-5"))
        return &gainBox_;
    return nullptr;
}

void StoreContainer::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    for (std::size_t b = 0; b < kNumberBoxCount; ++b) {
        if (PRT::tagHash(kStoreTags[kFirstNumberBoxTag + b]) != objectId)
            continue;
        if (tag == kValIn)
            setNumberBox(static_cast<NumberBox>(b), value);
        else if (tag == kFormat)
            boxes_[b].format = numberBoxFormat(value);
    }
    if (PRT::list* box = messageBox(objectId); box != nullptr && tag == kListIn)
        *box = PRT::list{value};
}

void StoreContainer::handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values)
{
    if (PRT::list* box = messageBox(objectId); box != nullptr && tag == kListIn)
        *box = values;
}

// Each message box can be fired in two ways: "listin" to the box itself, or "startupbang" to its
// loadbang, which has the same effect as its start-up clock.
void StoreContainer::handleBang(PRT::MessageTag tag, PRT::MessageTag objectId)
{
    if (tag == kListIn && objectId == PRT::tagHash("STORE/message_obj-207"))
        emit_store_message_obj_207();
    else if (tag == kListIn && objectId == PRT::tagHash("STORE/message_obj-5"))
        emit_store_message_obj_5();
    else if (tag == kStartupBang && objectId == PRT::tagHash("STORE/loadbang_obj-208"))
        emit_store_message_obj_207();
    else if (tag == kStartupBang && objectId == PRT::tagHash("STORE/loadbang_obj-34"))
        emit_store_message_obj_5();
}

std::array<ListStore*, 13> StoreContainer::sphereStores() noexcept
{
    // The array size must match the list: a missing entry would leave a null pointer for walk() to
    // dereference.
    return {&s3, &s9, &s12, &s6, &s2, &s8, &s10, &s5, &s1, &s7, &s11, &s4, &s};
}

std::array<ListStore*, 6> StoreContainer::rangeStores() noexcept { return {&t5, &t4, &t1, &t3, &t, &t2}; }

std::array<ListStore*, 20> StoreContainer::allStores() noexcept
{
    return {&s3, &s9, &c, &s12, &s6, &s2, &s8, &s10, &s5, &s1, &s7, &s11, &s4, &s, &t5, &t4, &t1, &t3, &t, &t2};
}

template <typename Call>
void StoreContainer::walk(std::span<ListStore* const> stores, PRT::MillisecondsTime time, Call call)
{
    for (ListStore* store : stores) {
        // The time is given again for each store because a call can send output through the routes
        // at once, and that output is stamped from these clocks.
        advanceTime(time);
        store->advanceTime(currentPatcherTime());
        call(*store);
    }
}

void StoreContainer::recallSpheres(PRT::MillisecondsTime time, double index)
{
    walk(sphereStores(), time, [index](ListStore& store) { store.set_recall_number(index); });
}

void StoreContainer::recallContour(PRT::MillisecondsTime time, double index)
{
    ListStore* const stores[] = {&c};
    walk(stores, time, [index](ListStore& store) { store.set_recall_number(index); });
}

void StoreContainer::recallRanges(PRT::MillisecondsTime time, double index)
{
    // The recalled lists come back through setStyleRange, so the ramps and gains keep their values
    // until Style is set again.
    walk(rangeStores(), time, [index](ListStore& store) { store.set_recall_number(index); });
}

void StoreContainer::setStoreModes(PRT::MillisecondsTime time, double mode)
{
    walk(allStores(), time, [mode](ListStore& store) { store.set_mode_number(mode); });
}

void StoreContainer::sendStoreCommand(PRT::MillisecondsTime time, const PRT::list& command)
{
    // The command is captured by reference, which holds because walk() finishes every call before
    // it returns.
    walk(allStores(), time, [&command](ListStore& store) { store.set_mode_list(command); });
}

} // namespace VRB
