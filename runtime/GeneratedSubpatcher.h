#pragma once

#include "runtime/ChildContainer.h"
#include "runtime/GeneratedPatcher.h"
#include "runtime/PatcherState.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace PRT {

// What tells one generated subpatcher class from another in the generic slots:
// its signal counts, the tag texts it answers itself, the clock ids it
// schedules and handles, and how it treats time events.
struct SubpatcherShape {
    Index inputChannels = 0;
    Index outputChannels = 0;
    Index signalInParams = 0;  // signal-rate control inputs after the channels
    Index signalOutParams = 0; // signal-rate control outputs after the channels
    Index signalBuffers = 0;   // the class's own per-block buffers
    std::span<const char* const> tags = {};
    std::span<const ClockId> clocks = {};
    bool forwardsTimeEvents = false;  // tempo, transport, beat time, signature, bars: time, then children
    bool advancesOnTransport = false; // transport and beat time only advance the time
};

// The selectors every class with number or message boxes answers to, first in
// its tag table.
inline constexpr std::array<const char*, 6> kBoxSelectorTags{"setup", "valin", "valout", "format", "listin", "listout"};

// A tag table as one constant: the box selectors, then the class's own texts.
template <std::size_t N>
consteval std::array<const char*, kBoxSelectorTags.size() + N> withBoxSelectors(const char* const (&own)[N])
{
    std::array<const char*, kBoxSelectorTags.size() + N> tags{};
    std::copy(kBoxSelectorTags.begin(), kBoxSelectorTags.end(), tags.begin());
    std::copy(own, own + N, tags.begin() + kBoxSelectorTags.size());
    return tags;
}

// The most signals (channels and signal-rate control parameters) a generated
// class reads, and the most it writes: `process` gathers them in fixed arrays
// of this size.
inline constexpr Index kMaxSubpatcherSignals = 16;

// A shape that fits the skeleton, checked where the class names it: the
// conversion runs at compile time, so a shape with more inputs or more outputs
// than kMaxSubpatcherSignals, or one that is not a constant, does not compile.
// Every generated class receives its shape through this type.
class CheckedShape {
public:
    consteval CheckedShape(const SubpatcherShape& shape) : shape_(&shape)
    {
        if (shape.inputChannels + shape.signalInParams > kMaxSubpatcherSignals)
            throw "the shape reads more signals than kMaxSubpatcherSignals";
        if (shape.outputChannels + shape.signalOutParams > kMaxSubpatcherSignals)
            throw "the shape writes more signals than kMaxSubpatcherSignals";
    }
    const SubpatcherShape& get() const noexcept { return *shape_; }

private:
    const SubpatcherShape* shape_;
};

// A connection from an outlet of one class to an input of another, bound by
// the class that owns both. Carries the sender's patcher time so the receiver
// can bring its own clock up to it first. Calling an unbound outlet does nothing.
template <typename Payload>
struct Outlet {
    using Function = void (*)(void* target, MillisecondsTime time, Payload value);
    void* target = nullptr;
    Function function = nullptr;

    void bind(void* t, Function f) noexcept
    {
        target = t;
        function = f;
    }
    void operator()(MillisecondsTime time, Payload value) const
    {
        if (function != nullptr)
            function(target, time, value);
    }
};
using ListOutlet = Outlet<const list&>;
using NumberOutlet = Outlet<double>;

// The shared skeleton of every generated subpatcher: parameter walk over the
// children, time advance, buffer growth on prepare, zero/scratch signals in
// process, muting, message and event dispatch in member order, preset
// recursion under "__sps" and tag lookup. A class gives its shape, registers
// its children in member order and overrides only the hooks it needs.
class GeneratedSubpatcher : public GeneratedPatcherBase {
public:
    // A class with more children than this does not compile (`adopt`).
    static constexpr std::size_t kMaxChildren = 24;
    static constexpr std::size_t kMaxSignals = kMaxSubpatcherSignals;

    using Children = ChildContainer<GeneratedSubpatcher, kMaxChildren>;
    using Child = Children::Child;

    explicit GeneratedSubpatcher(CheckedShape shape) noexcept : shape_(shape.get()) {}
    GeneratedSubpatcher(const GeneratedSubpatcher&) = delete;
    GeneratedSubpatcher& operator=(const GeneratedSubpatcher&) = delete;

    // --- parameters: walked over the children in member order ---
    ParameterIndex getNumParameters() const override { return children_.parameterCount(); }
    ConstCharPointer getParameterName(ParameterIndex index) const override
    {
        const auto* owner = ownerOf(index);
        return owner != nullptr ? owner->getParameterName(index) : "bogus";
    }
    ConstCharPointer getParameterId(ParameterIndex index) const override
    {
        const auto* owner = ownerOf(index);
        return owner != nullptr ? owner->getParameterId(index) : "bogus";
    }
    void getParameterInfo(ParameterIndex index, ParameterInfoRecord* info) const override
    {
        if (const auto* owner = ownerOf(index))
            owner->getParameterInfo(index, info);
    }
    ParameterValue getParameterValue(ParameterIndex index) override
    {
        auto* owner = ownerOf(index);
        return owner != nullptr ? owner->getParameterValue(index) : 0.0;
    }
    void setParameterValue(ParameterIndex index, ParameterValue value, MillisecondsTime time) override
    {
        if (children_.empty())
            return;
        advanceTime(time);
        if (auto* owner = ownerOf(index))
            owner->setParameterValue(index, value, time);
    }
    ParameterValue convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const override
    {
        const auto* owner = ownerOf(index);
        return owner != nullptr ? owner->convertToNormalizedParameterValue(index, value) : value;
    }
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex index, ParameterValue normalised) const override
    {
        const double clamped = std::clamp(normalised, 0.0, 1.0);
        const auto* owner = ownerOf(index);
        return owner != nullptr ? owner->convertFromNormalizedParameterValue(index, clamped) : clamped;
    }
    ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const override
    {
        const auto* owner = ownerOf(index);
        return owner != nullptr ? owner->constrainParameterValue(index, value) : value;
    }

    // --- life cycle ---
    void initialize() override
    {
        releaseBuffers();
        clock_ = PatcherClock{};
        clock_.sampleRate = kDefaultSampleRate;
        instance_.invSampleRate = 1.0 / kDefaultSampleRate;
        maxBlockSize_ = 0;
        instance_.parameterOffset = 0;
        instance_.instanceNumber = 0;
        instance_.muted = true;
        applyDefaults();
        children_.initializeChildren(engineLink_, this, 0);
        instance_.initialized = true;
    }

    Index getNumMidiInputPorts() const override { return 0; }
    Index getNumMidiOutputPorts() const override { return 0; }
    Index getNumInputChannels() const override { return shape_.inputChannels; }
    Index getNumOutputChannels() const override { return shape_.outputChannels; }
    Index countSignalInParams() const override { return shape_.signalInParams; }
    Index countSignalOutParams() const override { return shape_.signalOutParams; }
    // Signals `process` reads and writes: channels first, then control signals.
    Index totalInputs() const noexcept { return shape_.inputChannels + shape_.signalInParams; }
    Index totalOutputs() const noexcept { return shape_.outputChannels + shape_.signalOutParams; }

    void prepareToProcess(double sampleRate, Index maxBlockSize, bool force) override
    {
        if (maxBlockSize_ < maxBlockSize || !buffersAllocated_) {
            const Index oldSize = buffersAllocated_ ? zero_.size() : 0;
            const Index newSize = std::max<Index>(maxBlockSize, oldSize);
            growZeroed(zero_, newSize);
            growZeroed(scratch_, newSize);
            signals_.resize(shape_.signalBuffers);
            for (auto& s : signals_)
                growZeroed(s, newSize);
            buffersAllocated_ = true;
        }
        const bool rateChanged = !(sampleRate == clock_.sampleRate);
        const bool sizeChanged = maxBlockSize != maxBlockSize_;
        if (rateChanged || sizeChanged) {
            clock_.currentBlockLength = maxBlockSize;
            maxBlockSize_ = maxBlockSize;
            clock_.sampleRate = sampleRate;
            instance_.invSampleRate = 1.0 / sampleRate;
        }
        prepareObjects(rateChanged || sizeChanged || force);
        children_.prepareChildren(sampleRate, maxBlockSize, force);
    }

    void process(const SampleValue* const* inputs, Index numInputs, SampleValue* const* outputs, Index numOutputs,
                 Index n) override
    {
        clock_.currentBlockLength = n;
        advanceTime(engineTime());
        std::array<const SampleValue*, kMaxSignals> in{};
        std::array<SampleValue*, kMaxSignals> out{};
        for (Index k = 0; k < totalInputs(); ++k)
            in[k] = (k < numInputs && inputs != nullptr && inputs[k] != nullptr) ? inputs[k] : zero_.data();
        for (Index k = 0; k < totalOutputs(); ++k)
            out[k] = (k < numOutputs && outputs != nullptr && outputs[k] != nullptr) ? outputs[k] : scratch_.data();
        run(in.data(), out.data(), n);
    }

    // --- presets: containers write one sub-state per child under "__sps" ---
    // A leaf writes and reads nothing. Applying uses the creating reads, so a
    // preset without an entry for a child hands that child an empty state.
    void fillPreset(PatcherStateInterface& state) override
    {
        if (children_.empty())
            return;
        advanceTime(engineTime());
        children_.fillPreset(state);
    }
    void applyPreset(MillisecondsTime time, PatcherStateInterface& state) override
    {
        children_.applyPreset(time, state);
    }

    Index dataRefCount() const override { return 0; }
    DataRef* dataRefAt(Index) override { return nullptr; }
    Index messageCount() const override { return 0; }

    ConstCharPointer tagToString(MessageTag tag) const override
    {
        for (const char* text : shape_.tags)
            if (tagHash(text) == tag)
                return text;
        return children_.tagToString(tag);
    }

    void notifyParameter(ParameterIndex index, bool ignoreValue) override
    {
        if (instance_.parent != nullptr && forwardsNotifications())
            instance_.parent->notifyParameter(index + instance_.parameterOffset, ignoreValue);
    }

    // --- events ---
    void processMidiEvent(MillisecondsTime, MidiPort, const std::uint8_t*, Index) override {}
    void processClockEvent(MillisecondsTime time, ClockId clockId, bool, ParameterValue) override
    {
        if (shape_.clocks.empty())
            return;
        advanceTime(time);
        onClock(clockId);
    }
    void onDataViewUpdate(DataRefIndex index, MillisecondsTime time) override
    {
        children_.forwardDataViewUpdate(index, time);
    }
    void onNumberMessage(MessageTag tag, MessageTag objectId, MillisecondsTime time, ParameterValue number) override
    {
        if (!handlesMessages())
            return;
        advanceTime(time);
        handleNumber(tag, objectId, number);
        children_.forwardNumber(tag, objectId, time, number);
    }
    void onListMessage(MessageTag tag, MessageTag objectId, MillisecondsTime time, const list& payload) override
    {
        if (!handlesMessages())
            return;
        advanceTime(time);
        handleList(tag, objectId, payload);
        children_.forwardList(tag, objectId, time, payload);
    }
    void onBangMessage(MessageTag tag, MessageTag objectId, MillisecondsTime time) override
    {
        if (!handlesMessages())
            return;
        advanceTime(time);
        handleBang(tag, objectId);
        children_.forwardBang(tag, objectId, time);
    }
    void onTempoEvent(MillisecondsTime time, double tempo) override
    {
        forwardTimeEvent(time, false, [&](GeneratedSubpatcher& c) { c.onTempoEvent(time, tempo); });
    }
    void onTransportEvent(MillisecondsTime time, std::int32_t state) override
    {
        forwardTimeEvent(time, true, [&](GeneratedSubpatcher& c) { c.onTransportEvent(time, state); });
    }
    void onBeatTimeEvent(MillisecondsTime time, double beatTime) override
    {
        forwardTimeEvent(time, true, [&](GeneratedSubpatcher& c) { c.onBeatTimeEvent(time, beatTime); });
    }
    void onTimeSignatureEvent(MillisecondsTime time, std::int64_t numerator, std::int64_t denominator) override
    {
        forwardTimeEvent(time, false,
                         [&](GeneratedSubpatcher& c) { c.onTimeSignatureEvent(time, numerator, denominator); });
    }
    void onBarsBeatsUnitsEvent(MillisecondsTime time, double bars, double beats, double units) override
    {
        forwardTimeEvent(time, false,
                         [&](GeneratedSubpatcher& c) { c.onBarsBeatsUnitsEvent(time, bars, beats, units); });
    }

    // --- set-up that the top level drives through the tree after `initialize` ---
    virtual void setUpObjects() {}
    virtual void reserveDataRefs() {}
    virtual void onStartup() {}

    // --- state the parents and the top level read and write ---
    bool muted() const noexcept { return instance_.muted; }
    void setMuted(bool muted) noexcept { instance_.muted = muted; }
    bool isInitialized() const noexcept { return instance_.initialized; }
    ParameterIndex parameterOffset() const noexcept { return instance_.parameterOffset; }
    // Set by the parent when it initialises its children.
    void setParameterOffset(ParameterIndex offset) noexcept { instance_.parameterOffset = offset; }
    std::int64_t instanceNumber() const noexcept { return instance_.instanceNumber; }
    void setInstanceNumber(std::int64_t number) noexcept { instance_.instanceNumber = number; }
    double inverseSampleRate() const noexcept { return instance_.invSampleRate; }
    std::uint64_t blockSize() const noexcept { return clock_.currentBlockLength; }
    std::span<const Child> children() const noexcept { return children_.children(); }
    const SubpatcherShape& shape() const noexcept { return shape_; }
    Index bufferCapacity() const noexcept { return zero_.size(); }
    PatcherInterface* parentPatcher() const noexcept { return instance_.parent; }

    // Binds a child (or a class under test) to an engine and a parent patcher.
    void bindTo(EngineInterface* engine, PatcherInterface* parent) noexcept
    {
        setEngineAndPatcher(engine, parent);
        instance_.parent = parent;
    }

    MillisecondsTime engineTime() const noexcept
    {
        return engineLink_ != nullptr ? engineLink_->getCurrentTime() : 0.0;
    }

protected:
    // Registers the children in member order; called once by the constructor.
    // More than kMaxChildren do not compile.
    template <std::size_t N>
    void adopt(const Child (&children)[N]) noexcept requires(N <= kMaxChildren)
    {
        children_.adopt(children);
    }

    // Member defaults of the class's own objects; `initialize` applies them
    // before it initialises the children.
    virtual void applyDefaults() {}
    // Set-up of the objects that depend on rate or block size, through
    // `prepareWhenDue`: each group runs when it has not run yet or when
    // `forced`.
    virtual void prepareObjects(bool /*forced*/) {}
    // The class's signal work. Every class whose outputs carry signal
    // overrides it; the default, for the classes without signal outputs,
    // does nothing.
    virtual void run(const SampleValue* const*, SampleValue* const*, Index) {}
    virtual void onClock(ClockId) {}
    virtual void handleNumber(MessageTag, MessageTag, ParameterValue) {}
    virtual void handleList(MessageTag, MessageTag, const list&) {}
    virtual void handleBang(MessageTag, MessageTag) {}
    virtual bool forwardsNotifications() const noexcept { return true; }

    static void writeSilence(SampleValue* const* out, Index count, Index n) noexcept
    {
        for (Index k = 0; k < count; ++k)
            std::fill_n(out[k], n, 0.0);
    }

    // Runs a child with exactly its declared signals. A parent that tests the
    // mute flag writes n zeros into the child's outputs instead of running it.
    enum class MuteTest { Ignore, Test };
    static void runChild(GeneratedSubpatcher& child, const SampleValue* const* in, SampleValue* const* out, Index n,
                         MuteTest test = MuteTest::Ignore)
    {
        if (test == MuteTest::Test && child.muted()) {
            writeSilence(out, child.totalOutputs(), n);
            return;
        }
        child.process(in, child.totalInputs(), out, child.totalOutputs(), n);
    }

    // Brings a child's clock to this class's patcher time (every call into a
    // child is preceded by this).
    void advanceChild(GeneratedSubpatcher& child) const noexcept { child.advanceTime(clock_.patcherTime); }

    SampleValue* signal(std::size_t k) noexcept { return signals_[k].data(); }
    const SampleValue* zeroSignal() const noexcept { return zero_.data(); }
    SampleValue* scratchSignal() noexcept { return scratch_.data(); }

private:
    GeneratedSubpatcher* ownerOf(ParameterIndex& index) const { return children_.ownerOf(index); }

    bool handlesMessages() const noexcept { return !children_.empty() || !shape_.tags.empty(); }

    template <typename Forward>
    void forwardTimeEvent(MillisecondsTime time, bool isTransportOrBeat, Forward forward)
    {
        if (shape_.forwardsTimeEvents) {
            advanceTime(time);
            children_.forEach(forward);
        } else if (shape_.advancesOnTransport && isTransportOrBeat) {
            advanceTime(time);
        }
    }

    static void growZeroed(std::vector<SampleValue>& buffer, Index size)
    {
        if (buffer.size() < size)
            buffer.resize(size, 0.0);
    }
    void releaseBuffers()
    {
        zero_ = {};
        scratch_ = {};
        signals_ = {};
        buffersAllocated_ = false;
    }

    const SubpatcherShape& shape_;
    Children children_;
    InstanceState instance_;
    bool buffersAllocated_ = false;
    std::vector<SampleValue> zero_;
    std::vector<SampleValue> scratch_;
    std::vector<std::vector<SampleValue>> signals_;
};

// How a generated class is written. Its shape row is a `SubpatcherShape`
// constant (with its tag and clock tables) next to the class; the class is
// one line deriving from its base, a distinct type even when it shares all
// its code with others:
//
//     inline constexpr PRT::SubpatcherShape kSumDifference{.inputChannels = 2, .outputChannels = 2};
//     class SumDifference : public PRT::ShapedSubpatcher<kSumDifference> { ... run ... };
//     struct PRTSubpatcher_645 : SumDifference {};
//
// and, when the base takes arguments (a shape, a settings table), one
// constructor line:
//
//     struct PRTSubpatcher_704 : DampingFilter {
//         PRTSubpatcher_704() noexcept : DampingFilter(1.0) {}
//     };
//
// A class of which the patch holds one object is written the same way: the
// code lives in a class named for its role, and the generated name derives
// from it in one line (`struct PRTSubpatcher_709 : OutputStage {};`). The
// runtime, the owners' members and the tests address the generated name;
// test peers address the readable class.
//
// A class with signal outputs overrides `run` and writes every output
// (tests/patch/SilentShellTest.cpp checks this on every class of the tree).
template <const SubpatcherShape& Shape>
class ShapedSubpatcher : public GeneratedSubpatcher {
public:
    ShapedSubpatcher() noexcept : GeneratedSubpatcher(kChecked) {}

private:
    // Checked once per shape, as a constant (some compilers do not treat the
    // template argument in the initialiser as one).
    static constexpr CheckedShape kChecked{Shape};
};

// A message box that "listin" numbers and lists addressed to its object id replace.
struct ListInBox {
    MessageTag objectId;
    list content;

    explicit ListInBox(const char* id) noexcept : objectId(tagHash(id)) {}
    void onNumber(MessageTag tag, MessageTag id, double value)
    {
        if (tag == tagHash("listin") && id == objectId)
            content = list{value};
    }
    void onList(MessageTag tag, MessageTag id, const list& values)
    {
        if (tag == tagHash("listin") && id == objectId)
            content = values;
    }
};

} // namespace PRT
