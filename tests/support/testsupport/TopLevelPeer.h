/*
 * Opens the private state of the top-level patcher to tests by specialising PRT::TestPeer for it.
 * The accessors are static and hold nothing themselves: they reach into the part of the patcher
 * that has the value, such as its number boxes, routing, ramps, room gains or transport. Those
 * that return a reference show live state, so a test that compares before and after must copy the
 * value first, and must not keep the reference longer than the patcher. Where a non-const patcher
 * is asked for, the result can also be used to change or drive that part.
 */
#pragma once

#include "patch/prtmain.h"
#include "runtime/TestPeer.h"

#include <cstdint>

// What the tests read and drive inside the top-level patcher.
template <>
struct PRT::TestPeer<VRB::prtmain> {
    using Top = VRB::prtmain;

    // --- structure and start-up ---
    static PRT::ParameterIndex parameterBase(const Top& t, const PRT::PatcherInterface* child)
    {
        return t.parameterBase(child);
    }
    static bool isInitialized(const Top& t) { return t.initialized_; }
    static std::uint64_t sampleCount(const Top& t) { return t.sampleCount_; }
    static std::uint64_t sampleOffset(const Top& t) { return t.clock_.sampleOffset; }
    // Needs no patcher: the clock id follows from k alone.
    static PRT::ClockId startupClock(std::size_t k) { return VRB::TopNumberBoxes::startupClock(k); }
    static const auto& startupBangOrder(const Top& t) { return t.parameters_.startupIndices_; }
    static const auto& midiBindings(const Top& t) { return t.midiBindings_.bindings_; }
    // The lists that the twelve start-up value objects send, writable so a test
    // can mark what each one sends.
    static auto& startupLists(Top& t) { return t.boxes_.startupLists_; }

    // --- parameters ---
    static const auto& declarationOrder() { return VRB::TopParameters::declarationOrder(); }
    static const auto& presetApplicationOrder() { return VRB::TopParameters::presetApplicationOrder(); }

    // --- number boxes and the chains behind them ---
    static const char* numberBoxId(VRB::TopNumberBoxes::Box box) { return VRB::TopNumberBoxes::id(box); }
    static const auto& numberBox(const Top& t, VRB::TopNumberBoxes::Box box) { return t.boxes_.boxes_[box]; }
    // Returned by value, so this is a snapshot, unlike the lists below, which go on changing with
    // the patcher.
    static double bypassToggle(const Top& t) { return t.boxes_.bypassToggle_; }
    static const PRT::list& bypassRampTimeBox(const Top& t) { return t.boxes_.bypassRampTimeBox_; }
    static const PRT::list& message89Box(const Top& t) { return t.boxes_.message89Box_; }
    static const auto& held(const Top& t) { return t.boxes_.held_; }
    static const PRT::list& equaliserList(const Top& t) { return t.boxes_.equaliserList_; }
    static const PRT::list& decayInputList(const Top& t) { return t.boxes_.decayIn_; }
    static const PRT::list& decayScaledList(const Top& t) { return t.boxes_.decayOut_; }
    static const PRT::list& sizeInputList(const Top& t) { return t.boxes_.sizeIn_; }
    static const PRT::list& sizeScaledList(const Top& t) { return t.boxes_.sizeOut_; }
    static const PRT::list& tankRoutingList(const Top& t) { return t.boxes_.tankRoutingList_; }
    static const PRT::list& room1GainList(const Top& t) { return t.boxes_.room1List_; }
    static const PRT::list& room2GainList(const Top& t) { return t.boxes_.room2List_; }

    // --- message graph ---
    static VRB::TopRouting& routing(Top& t) { return t.routing_; }
    static const auto& recalled(const Top& t) { return t.routing_.recalled_; }
    static const PRT::list& lastStoreCommand(const Top& t) { return t.routing_.storeCommand_; }
    static const PRT::list& crosstalkList(const Top& t) { return t.routing_.crosstalkList_; }
    // k counts from 1: joinPart(t, 1) reads joinParts_[0]. Passing 0 would wrap to a huge index,
    // as k is unsigned.
    static const PRT::list& joinPart(const Top& t, std::size_t k) { return t.routing_.joinParts_[k - 1]; }
    static double positionsGateTarget(const Top& t) { return t.routing_.gateTarget_; }
    static const auto& positionCollector(const Top& t) { return t.routing_.positionCollector_; }
    // Takes the equaliser subpatcher itself, not the top level, and gives pointers to three band
    // cores, so the caller must keep the subpatcher alive while using them.
    static std::array<VRB::EqBandCore*, 3> equaliserRoute(VRB::PRTSubpatcher_665& eq)
    {
        return VRB::TopRouting::equaliserRoute(eq);
    }

    // --- signals: predelay, ramps, smoothers and room gains ---
    static const auto& predelay(const Top& t, std::size_t channel)
    {
        // Channel 0 is the left line and any other value gives the right one, so a wrong channel
        // number goes unnoticed.
        return channel == 0 ? t.predelayLeft : t.predelayRight;
    }
    // The writable twin of predelay(), with the same channel rule, for tests that run or change
    // the line directly.
    static VRB::FadingDelay& predelayLine(Top& t, std::size_t channel)
    {
        return channel == 0 ? t.predelayLeft : t.predelayRight;
    }
    // The three branches summed, before the output stage (valid after a block).
    static const VRB::TopSignals::Stereo& wet(const Top& t) { return t.signals_.wet; }
    // The ramps and smoothers come back writable, so whatever a test does to one stays in the
    // patcher and affects what it computes next.
    static VRB::LineRamp& bypassRamp(Top& t) { return t.ramps_.bypassRamp; }
    static VRB::LineRamp& predelayRamp(Top& t) { return t.ramps_.predelayRamp; }
    static VRB::LineRamp& wetRamp(Top& t) { return t.ramps_.wetRamp; }
    static VRB::LineRamp& decayRamp(Top& t) { return t.ramps_.decayRamp; }
    static VRB::RiseFallSmoother& sizeSmoother(Top& t) { return t.ramps_.sizeSmoother; }
    static VRB::RiseFallSmoother& scaledSizeSmoother(Top& t) { return t.ramps_.scaledSizeSmoother; }
    // Calls a method of ramps_ instead of reading a field, unlike its neighbours.
    static double lastSmootherRate(const Top& t) { return t.ramps_.smootherRate(); }
    // Writing through these references changes only the number in roomGains_, not the list that
    // room1GainList() or room2GainList() returns.
    static double& room1GainLeft(Top& t) { return t.roomGains_.room1Left; }
    static double& room1GainRight(Top& t) { return t.roomGains_.room1Right; }
    static double& room2GainLeft(Top& t) { return t.roomGains_.room2Left; }
    static double& room2GainRight(Top& t) { return t.roomGains_.room2Right; }
    static double& room2TrimLeft(Top& t) { return t.roomGains_.room2TrimLeft; }
    static double& room2TrimRight(Top& t) { return t.roomGains_.room2TrimRight; }
    static double& room2TrimHeld(Top& t) { return t.roomGains_.room2TrimHeld; }

    // --- transport ---
    static double tempo(const Top& t) { return t.transport_.tempo_; }
    static std::int32_t transportState(const Top& t) { return t.transport_.transportState_; }
    // Both histories are references to the transport's own lists, so entries added later show up
    // in them.
    static const PRT::list& beatTimeHistory(const Top& t) { return t.transport_.beatTimes_; }
    static const PRT::list& timeSignatureHistory(const Top& t) { return t.transport_.timeSignatures_; }
    static double barsBeatsUnitsOffset(const Top& t) { return t.transport_.bbuOffset_; }
};

namespace testsupport {
using TopLevelPeer = PRT::TestPeer<VRB::prtmain>;
} // namespace testsupport
