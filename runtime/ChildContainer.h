#pragma once

#include "runtime/EngineInterface.h"
#include "runtime/GeneratedPatcher.h"
#include "runtime/List.h"
#include "runtime/PatcherInterface.h"
#include "runtime/PatcherState.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <span>

namespace PRT {

// One child of a container: the key of its sub-state under "__sps" and the
// patcher. An element of a member array carries its position in `element`:
// the elements share the key, and each one's state is the element-th entry
// under it. A child that is not an array element has element -1.
template <typename Patcher>
struct ChildOf {
    const char* key = nullptr;
    Patcher* patcher = nullptr;
    std::int64_t element = -1;
};

// What every container instance carries about itself besides its children.
struct InstanceState {
    PatcherInterface* parent = nullptr;
    ParameterIndex parameterOffset = 0; // the first global index of the instance's parameters
    std::int64_t instanceNumber = 0;
    double invSampleRate = 1.0 / kDefaultSampleRate;
    bool muted = false;
    bool initialized = false; // set when `initialize` has run to its end
};

// The children of a generated container class in member order, and the walks
// every container makes over them: parameters, set-up, preparation, message
// and event forwarding, tag lookup and preset recursion under "__sps". The
// table is filled once, by the constructor of the owner, and never allocates.
// `Patcher` is the child class (the generated subpatcher skeleton), named as a
// parameter so that the skeleton can hold a container of its own kind.
template <typename Patcher, std::size_t Capacity>
class ChildContainer {
public:
    using Child = ChildOf<Patcher>;
    static constexpr const char* kSubStatesKey = "__sps";

    ChildContainer() noexcept = default;
    template <std::size_t N>
    ChildContainer(const Child (&children)[N]) noexcept requires(N <= Capacity)
    {
        adopt(children);
    }

    // Sets the children, in member order, replacing any set before. A table
    // longer than the capacity does not compile.
    template <std::size_t N>
    void adopt(const Child (&children)[N]) noexcept requires(N <= Capacity)
    {
        std::copy(std::begin(children), std::end(children), children_.begin());
        count_ = N;
    }

    std::span<const Child> children() const noexcept { return {children_.data(), count_}; }
    bool empty() const noexcept { return count_ == 0; }

    // --- parameters: the children's in member order ---
    ParameterIndex parameterCount() const
    {
        ParameterIndex sum = 0;
        for (const Child& c : children())
            sum += c.patcher->getNumParameters();
        return sum;
    }
    // The child that owns the index counted from the first child's first
    // parameter; the index becomes the child's local one. None when out of range.
    Patcher* ownerOf(ParameterIndex& index) const
    {
        for (const Child& c : children()) {
            const ParameterIndex count = c.patcher->getNumParameters();
            if (index >= 0 && index < count)
                return c.patcher;
            index -= count;
        }
        return nullptr;
    }
    // The first global index of a child's parameters when the first child's
    // start at `first`; -1 for anything that is not a child.
    ParameterIndex offsetOf(const PatcherInterface* child, ParameterIndex first) const
    {
        ParameterIndex base = first;
        for (const Child& c : children()) {
            if (c.patcher == child)
                return base;
            base += c.patcher->getNumParameters();
        }
        return -1;
    }

    // --- life cycle ---
    // Binds every child to the engine and the owner, initialises it and gives
    // it its parameter offset (the first child's starting at `first`).
    void initializeChildren(EngineInterface* engine, PatcherInterface* owner, ParameterIndex first) const
    {
        ParameterIndex offset = first;
        for (const Child& c : children()) {
            c.patcher->bindTo(engine, owner);
            c.patcher->initialize();
            c.patcher->setParameterOffset(offset);
            offset += c.patcher->getNumParameters();
        }
    }
    void prepareChildren(double sampleRate, Index maxBlockSize, bool force) const
    {
        for (const Child& c : children())
            c.patcher->prepareToProcess(sampleRate, maxBlockSize, force);
    }

    template <typename Call>
    void forEach(Call call) const
    {
        for (const Child& c : children())
            call(*c.patcher);
    }

    // --- messages and events, to every child in member order ---
    void forwardNumber(MessageTag tag, MessageTag objectId, MillisecondsTime time, ParameterValue number) const
    {
        forEach([&](Patcher& p) { p.onNumberMessage(tag, objectId, time, number); });
    }
    void forwardList(MessageTag tag, MessageTag objectId, MillisecondsTime time, const list& payload) const
    {
        forEach([&](Patcher& p) { p.onListMessage(tag, objectId, time, payload); });
    }
    void forwardBang(MessageTag tag, MessageTag objectId, MillisecondsTime time) const
    {
        forEach([&](Patcher& p) { p.onBangMessage(tag, objectId, time); });
    }
    void forwardDataViewUpdate(DataRefIndex index, MillisecondsTime time) const
    {
        forEach([&](Patcher& p) { p.onDataViewUpdate(index, time); });
    }
    void forwardTempo(MillisecondsTime time, double tempo) const
    {
        forEach([&](Patcher& p) { p.onTempoEvent(time, tempo); });
    }
    void forwardTransport(MillisecondsTime time, std::int32_t state) const
    {
        forEach([&](Patcher& p) { p.onTransportEvent(time, state); });
    }
    void forwardBeatTime(MillisecondsTime time, double beatTime) const
    {
        forEach([&](Patcher& p) { p.onBeatTimeEvent(time, beatTime); });
    }
    void forwardTimeSignature(MillisecondsTime time, std::int64_t numerator, std::int64_t denominator) const
    {
        forEach([&](Patcher& p) { p.onTimeSignatureEvent(time, numerator, denominator); });
    }
    void forwardBarsBeatsUnits(MillisecondsTime time, double bars, double beats, double units) const
    {
        forEach([&](Patcher& p) { p.onBarsBeatsUnitsEvent(time, bars, beats, units); });
    }

    // The first child text of a tag, or none. The elements of a member array
    // are one class, so only the first element is asked.
    ConstCharPointer tagToString(MessageTag tag) const
    {
        for (const Child& c : children())
            if (c.element <= 0)
                if (ConstCharPointer text = c.patcher->tagToString(tag))
                    return text;
        return nullptr;
    }

    // --- presets: one sub-state per child under "__sps" ---
    // A container without children writes and reads nothing. Applying uses
    // the creating reads, so a preset without an entry for a child hands that
    // child an empty state.
    void fillPreset(PatcherStateInterface& state) const
    {
        if (empty())
            return;
        PatcherStateInterface* sub = state.getSubState(kSubStatesKey);
        for (const Child& c : children())
            c.patcher->fillPreset(*childState(*sub, c));
    }
    void applyPreset(MillisecondsTime time, PatcherStateInterface& state) const
    {
        if (empty())
            return;
        PatcherStateInterface* sub = state.getSubState(kSubStatesKey);
        for (const Child& c : children())
            c.patcher->applyPreset(time, *childState(*sub, c));
    }

private:
    static PatcherStateInterface* childState(PatcherStateInterface& subStates, const Child& c)
    {
        if (c.element >= 0)
            return subStates.getSubStateAt(c.key, static_cast<std::uint64_t>(c.element));
        return subStates.getSubState(c.key);
    }

    std::array<Child, Capacity> children_{};
    std::size_t count_ = 0;
};

} // namespace PRT
