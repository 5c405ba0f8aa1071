// Composition, initialisation, start-up and the constant answers of the top level.
#include "patch/delay/DelayLine.h"
#include "patch/prtmain.h"

#include "runtime/PatcherState.h"

namespace VRB {

namespace {

using PRT::tagHash;

// The position of a name here is the number k that `processClockEvent` hands to
// `fireStartupObject`, so reordering the table changes which start-up action a clock event runs.
// `onStartup` also schedules the events in this order.
constexpr const char* kStartupObjects[prtmain::kStartupObjectCount] = {
    "loadmess_obj-49",  "loadmess_obj-36",  "loadmess_obj-67", "loadmess_obj-111", "loadmess_obj-154",
    "loadmess_obj-199", "loadmess_obj-131", "loadmess_obj-97", "loadmess_obj-157", "loadmess_obj-156",
    "loadmess_obj-1",   "loadmess_obj-15",  "loadbang_obj-60",
};

// (parameter, order) pairs of the start-up re-send, in the order they are
// appended. The orders are unsigned: -2147483647 wraps to the largest value.
constexpr std::pair<PRT::ParameterIndex, std::int64_t> kStartupPairs[prtmain::kStartupBangCount] = {
    {0, 3},  {2, 3},
    {3, 4},  {4, 4},
    {5, 3},  {6, 3},
    {7, 6},  {8, 0},
    {9, 0},  {10, 0},
    {11, 0}, {12, 3},
    {13, 0}, {14, 0},
    {15, 0}, {16, 0},
    {17, 0}, {18, 0},
    {19, 0}, {20, 0},
    {21, 0}, {22, 0},
    {23, 0}, {24, 0},
    {25, 0}, {26, -2147483647},
    {27, 0},
};

const PRT::MessageInfo kVersionInport{"version"};

} // namespace

// The child table takes pointers to members of this object. Six entries share the name "p_obj-226"
// and are told apart by the third value, 0 to 5, which equals the element's place in `positions`.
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
                 {"s[2]", &positionStore2},
                 {"s[1]", &positionStore1},
                 {"s", &positionStore},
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
{
    // Routes are bound in the body because by then each member they may connect has been
    // constructed.
    bindRoutes();
}

prtmain::~prtmain() = default;

const char* prtmain::startupObjectName(std::size_t k) noexcept
{
    // An index past the table gives an empty string instead of reading beyond the array.
    return k < kStartupObjectCount ? kStartupObjects[k] : "";
}

PRT::ClockId prtmain::startupClock(std::size_t k) noexcept
{
    // The clock id is the hash of the name, narrowed to 32 signed bits. Scheduling and recognition
    // both go through this function, so the ids agree without being stored; an index past the
    // table gives 0.
    return k < kStartupObjectCount ? static_cast<std::int32_t>(tagHash(kStartupObjects[k])) : 0;
}

// The order matters: defaults come before `setUpObjects`, which reads the sample rate they set,
// and `onStartup` comes near the end, when children and data references are in place.
void prtmain::initialize()
{
    predelayRefLeft_.setName("delaytilde_03_del_bufferobj");
    predelayRefRight_.setName("delaytilde_04_del_bufferobj");
    for (PRT::DataRef* ref : {&predelayRefLeft_, &predelayRefRight_}) {
        ref->setFile(nullptr);
        ref->setKind("buffer~");
        ref->setInternal(true);
    }
    applyDefaults();
    setUpChildren();
    // The numbers 0 for left and 1 for right are the ones `dataRefAt` and `onDataViewUpdate` test
    // for, so all three places must change together.
    predelayRefLeft_.setIndex(0);
    predelayRefRight_.setIndex(1);
    predelayBufferLeft_.bind(predelayRefLeft_, engineLink_);
    predelayBufferRight_.bind(predelayRefRight_, engineLink_);
    setUpObjects();
    reserveDataRefs();
    onStartup();
    // Set last, so the flag does not turn true while the start-up steps above are still running.
    initialized_ = true;
}

void prtmain::applyDefaults()
{
    // The whole clock is replaced first, which would wipe a sample rate written earlier; the
    // default rate therefore follows it.
    clock_ = PRT::PatcherClock{};
    clock_.sampleRate = kDefaultSampleRate;
    invSampleRate_ = 1.0 / kDefaultSampleRate;
    maxBlockSize_ = 0;
    sampleCount_ = 0;
    predelayLeft.unsetTap();
    predelayRight.unsetTap();
    // The first argument is the ramp time in milliseconds, used for pairs that bring no time of
    // their own. `reset` also empties the segment queue and puts the value at 0.
    bypassRamp.reset(0, true);
    predelayRamp.reset(50, true);
    wetRamp.reset(10, true);
    decayRamp.reset(50, true);
    scaledSizeSmoother.reset();
    sizeSmoother.reset();
    riseTimeSeconds_ = 0.05;
    fallTimeSeconds_ = 0.2;
    // A rate of 0 matches no usable sample rate, so the next `prepareToProcess` computes the
    // smoother times anew.
    smootherRate_ = 0;
    room1GainLeft = room1GainRight = 1;
    room2GainLeft = room2GainRight = 1;
    room2TrimLeft = room2TrimRight = room2TrimHeld = 1;
    parameters_.reset();
    applyBoxDefaults();
    resetGraph();
    transport_.reset();
    midiBindings_.reset();
    // With these flags down, the next `prepareToProcess` runs each of its steps even when rate and
    // block size equal the current ones.
    buffersSized_ = linesPrepared_ = smoothersPrepared_ = rateStartupPrepared_ = transportPrepared_ = false;
}

void prtmain::setUpChildren()
{
    children_.initializeChildren(engineLink_, this, kParameterCount);
    // Voice indices count from 1 while the array counts from 0: `positions[0]` becomes voice 1.
    for (std::size_t k = 0; k < kPositionCount; ++k)
        positions[k].setVoiceIndex(static_cast<std::int64_t>(k + 1));
}

PRT::ParameterIndex prtmain::parameterBase(const PRT::PatcherInterface* child) const
{
    // The top level's own parameter count is passed as the start of the children's numbering. A
    // negative offset is turned into 0, so callers never see a negative base.
    const ParameterIndex base = children_.offsetOf(child, kParameterCount);
    return base < 0 ? 0 : base;
}

void prtmain::setUpObjects()
{
    // The size asked for equals the sample rate, which during `initialize` is still the default
    // one. `prepareToProcess` resizes both lines for the actual rate.
    predelayLeft.requestSize(clock_.sampleRate);
    predelayRight.requestSize(clock_.sampleRate);
    boxes_.setUp();
    children_.forEach([](PRT::GeneratedSubpatcher& c) { c.setUpObjects(); });
}

void prtmain::reserveDataRefs()
{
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

void prtmain::onStartup()
{
    // The clock is brought up to the engine's time first, because the start-up events below are
    // scheduled at `patcherTime`.
    advanceTime(engineTimeNow());
    children_.forEach([](PRT::GeneratedSubpatcher& c) { c.onStartup(); });
    if (engineLink_ != nullptr)
        for (std::size_t k = 0; k < kStartupObjectCount; ++k)
            engineLink_->scheduleClockEvent(this, startupClock(k), clock_.patcherTime);

    // The pairs are copied afresh on each start, since the sort reorders both arrays in place.
    // This happens without an engine link too; only the scheduling and the bangs need one.
    for (std::size_t k = 0; k < kStartupBangCount; ++k) {
        initIndices_[k] = kStartupPairs[k].first;
        initOrder_[k] = static_cast<std::uint64_t>(kStartupPairs[k].second);
    }
    // Afterwards the parameters of order 0 come first, then those of 3, then 4, then parameter 7
    // with order 6, and last parameter 26 with its wrapped order.
    sortStartupOrder(initIndices_, initOrder_);
    if (engineLink_ != nullptr)
        for (ParameterIndex index : initIndices_)
            engineLink_->queueParameterBang(index, 0);
}

// In-place quicksort by ascending order: the last element of [lo, hi] is the
// pivot; every element whose order (as a double) is not above it moves to
// the front in scan order, both arrays alike; the left part recurses, the
// right part loops. This is not a stable sort, and the order of equal values
// it leaves is the start-up order.
void prtmain::sortStartupOrder(std::array<ParameterIndex, kStartupBangCount>& indices,
                               std::array<std::uint64_t, kStartupBangCount>& orders)
{
    // Holds references, so each swap acts on the caller's arrays and keeps an index and its order
    // at the same position.
    struct Sorter {
        std::array<ParameterIndex, kStartupBangCount>& indices;
        std::array<std::uint64_t, kStartupBangCount>& orders;
        void swap(std::int64_t a, std::int64_t b)
        {
            std::swap(indices[static_cast<std::size_t>(a)], indices[static_cast<std::size_t>(b)]);
            std::swap(orders[static_cast<std::size_t>(a)], orders[static_cast<std::size_t>(b)]);
        }
        // Both bounds are inclusive and signed: when the pivot lands at 0, the left part is called
        // with hi = -1 and ends at once.
        void sort(std::int64_t lo, std::int64_t hi)
        {
            while (lo < hi) {
                const double pivot = static_cast<double>(orders[static_cast<std::size_t>(hi)]);
                std::int64_t store = lo;
                // `store` marks the first place not yet filled by an element at or below the
                // pivot. In the first pass the pivot is 0, from parameter 27, and the seventeen
                // other zero orders move to places 0 to 16.
                for (std::int64_t i = lo; i < hi; ++i)
                    if (static_cast<double>(orders[static_cast<std::size_t>(i)]) <= pivot)
                        swap(i, store++);
                // Puts the pivot between the two parts, at place 17 in that first pass. It is left
                // out of both, so the range shrinks each time and the loop ends.
                swap(store, hi);
                sort(lo, store - 1);
                lo = store + 1;
            }
        }
    };
    Sorter{indices, orders}.sort(0, static_cast<std::int64_t>(kStartupBangCount) - 1);
}

PRT::DataRef* prtmain::dataRefAt(Index index)
{
    if (index == 0)
        return &predelayRefLeft_;
    if (index == 1)
        return &predelayRefRight_;
    // Other indices give null, so a caller has to test the result.
    return nullptr;
}

const PRT::MessageInfo& prtmain::messageInfoAt(Index index) const
{
    // Only index 0 is answered here; other indices go to the base class.
    return index == 0 ? kVersionInport : PatcherInterface::messageInfoAt(index);
}

} // namespace VRB
