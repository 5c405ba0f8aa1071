/*
 * Turns timed events into calls on a patcher and checks which call comes out, with which arguments
 * and in which order. The routing tests wrap a concrete event in EventVariant, post it through a
 * sender and compare the text lines that RecordingPatcher logged. The remaining tests use the
 * variant without a sender: time and target access, the state after a move, what copies share,
 * sorted insertion and clock matching. Insertion and sending meet in one test, because the order
 * in the vector is the order the patcher sees.
 */
#include "runtime/Events.h"
#include "runtime/PatcherInterface.h"

#include "testsupport/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace events_test {

namespace {

using namespace PRT;
using testsupport::RecordingPatcher;

// The routing table uses time 12, which lies after this start, so no event there has its time
// adjusted.
constexpr MillisecondsTime kBlockStart = 10.0;

// An empty calls list means that the sender must drop the event without calling the patcher at
// all.
struct RouteCase {
    const char* name;
    EventVariant event;
    std::vector<std::string> calls;
};

// Number and list are both filled whatever the payload type, so a sender that chose by the filled
// field instead of payloadType would fail. Types 0, 1 and 2 route as number, list and bang; 5
// routes nowhere.
MessageEvent message(std::int32_t payloadType, double time)
{
    MessageEvent e;
    e.tag = 7;
    e.objectId = 9;
    e.time = time;
    e.payloadType = payloadType;
    e.number = 2.5;
    e.list = std::make_shared<list>(list{1, 2});
    return e;
}

// A three-byte note-on message. The recorder prints the bytes in hex, so 0x90, 60, 100 appear as
// 903C64.
MidiEvent midi(double time)
{
    MidiEvent e;
    e.time = time;
    e.port = 1;
    e.length = 3;
    e.data = {0x90, 60, 100};
    return e;
}

TEST(PatcherEventSender, RoutesEachKindToItsOperation)
{
    // The values within an event differ so that swapped arguments show up: ClockEvent{42, 12, 0.5,
    // true} must arrive as "12 42 1 0.5", with the time first and the id second.
    const std::vector<RouteCase> cases = {
        {"empty", EmptyEvent{}, {}},
        {"clock", ClockEvent{42, 12, 0.5, true, nullptr}, {"processClockEvent 12 42 1 0.5"}},
        {"dataref view updated", DataRefEvent{3, 12, 1, nullptr}, {"onDataViewUpdate 3 12"}},
        {"dataref other type", DataRefEvent{3, 12, 2, nullptr}, {}},
        {"midi", midi(12), {"processMidiEvent 12 1 903C64"}},
        {"outlet", OutletEvent{12, nullptr, 2, 0.25, nullptr}, {"onOutletEvent 2 0.25 12"}},
        {"parameter", ParameterEvent{4, 12, 0.75, nullptr, nullptr}, {"onParameterEvent 4 0.75 12"}},
        {"reserved", ReservedEvent{12, 1, 2, nullptr}, {}},
        {"number", message(0, 12), {"onNumberMessage 7 9 12 2.5"}},
        {"list", message(1, 12), {"onListMessage 7 9 12 [1,2]"}},
        {"bang", message(2, 12), {"onBangMessage 7 9 12"}},
        {"other payload", message(5, 12), {}},
        {"preset", PresetEvent(12, PresetType::Set, nullptr, nullptr), {}},
        {"tempo", TempoEvent{12, 120}, {"onTempoEvent 12 120"}},
        {"transport", TransportEvent{12, 1}, {"onTransportEvent 12 1"}},
        {"beat time", BeatTimeEvent{12, 4.5}, {"onBeatTimeEvent 12 4.5"}},
        {"time signature", TimeSignatureEvent{12, 3, 4}, {"onTimeSignatureEvent 12 3 4"}},
        {"startup", StartupEvent{12, 0}, {}},
        {"parameter bang", ParameterBangEvent{5, 12, nullptr}, {"onParameterBang 5 12"}},
        {"bars beats units", BarsBeatsUnitsEvent{12, 1, 2, 3}, {"onBarsBeatsUnitsEvent 12 1 2 3"}},
    };
    // A fresh patcher per case keeps the calls of one case out of the next, and the copy leaves
    // the table unchanged.
    for (auto c : cases) {
        RecordingPatcher patcher;
        PatcherEventSender sender(&patcher, kBlockStart);
        sender.postEvent(c.event);
        EXPECT_EQ(patcher.calls, c.calls) << c.name;
    }
}

// With the block starting at 10, time 4 is raised to 10, while 11.5 passes unchanged.
TEST(PatcherEventSender, LateEventsArriveAtTheBlockStart)
{
    RecordingPatcher patcher;
    PatcherEventSender sender(&patcher, kBlockStart);
    EventVariant late = ClockEvent{1, 4.0, 0, false, nullptr};
    EventVariant inside = ClockEvent{1, 11.5, 0, false, nullptr};
    sender.postEvent(late);
    sender.postEvent(inside);
    EXPECT_EQ(patcher.calls, (std::vector<std::string>{"processClockEvent 10 1 0 0", "processClockEvent 11.5 1 0 0"}));
}

// Parameter and clock events carry a target, which takes precedence over the patcher given to the
// sender. A tempo event has no target to carry, so it goes to the installed patcher.
TEST(PatcherEventSender, OwnTargetWinsButTransportKindsGoToThePatcher)
{
    RecordingPatcher installed, other;
    PatcherEventSender sender(&installed, 0);
    EventVariant param = ParameterEvent{1, 1, 2, nullptr, &other};
    EventVariant clock = ClockEvent{1, 1, 0, false, &other};
    EventVariant tempo = TempoEvent{1, 90};
    sender.postEvent(param);
    sender.postEvent(clock);
    sender.postEvent(tempo);
    EXPECT_EQ(other.calls.size(), 2u);
    EXPECT_EQ(installed.calls, (std::vector<std::string>{"onTempoEvent 1 90"}));
}

// The parameter event names the patcher as its own target and is still dropped, so the base sender
// decides by kind before it looks at targets. It also leaves times alone: -3 stays -3.
TEST(EventSender, BaseRoutesOnlyClockAndMidiAndDropsWithoutTarget)
{
    RecordingPatcher patcher;
    EventSender sender(&patcher);
    EventVariant clock = ClockEvent{3, 5, 0, false, nullptr};
    EventVariant m = midi(5);
    EventVariant param = ParameterEvent{1, 5, 2, nullptr, &patcher};
    sender.postEvent(clock);
    sender.postEvent(m);
    sender.postEvent(param);
    EXPECT_EQ(patcher.calls, (std::vector<std::string>{"processClockEvent 5 3 0 0", "processMidiEvent 5 1 903C64"}));

    EventSender noTarget(nullptr);
    noTarget.postEvent(clock); // dropped, nothing to call
    EXPECT_EQ(sender.adjustEventTime(-3.0), -3.0);
}

// Setters are harmless on kinds that lack the field: an empty event keeps time 0 after setTime(5),
// and a tempo event still reports a null target after setEventTarget.
TEST(EventVariant, TimeAndTargetAccessPerKind)
{
    RecordingPatcher target;
    EventVariant empty = EmptyEvent{};
    empty.setTime(5);
    EXPECT_EQ(empty.getTime(), 0.0);
    EXPECT_EQ(empty.getType(), 0);

    EventVariant tempo = TempoEvent{1, 100};
    tempo.setEventTarget(&target);
    EXPECT_EQ(tempo.getEventTarget(), nullptr);
    tempo.setTime(8);
    EXPECT_EQ(tempo.getTime(), 8.0);

    EventVariant param = ParameterEvent{2, 3, 4, nullptr, nullptr};
    param.setEventTarget(&target);
    EXPECT_EQ(param.getEventTarget(), static_cast<EventTarget*>(&target));
    EXPECT_EQ(param.getType(), 5);
    EXPECT_EQ(EventVariant(BarsBeatsUnitsEvent{}).getType(), 15);
}

// The moved-from variants are read on purpose. Type -1 marks "no value", which differs from an
// EmptyEvent, whose type is 0.
TEST(EventVariant, MoveLeavesTheSourceValueless)
{
    EventVariant source = ClockEvent{1, 2, 0, false, nullptr};
    EventVariant moved(std::move(source));
    EXPECT_EQ(source.getType(), -1);
    EXPECT_TRUE(source.isValueless());
    EXPECT_EQ(moved.getType(), 1);

    EventVariant assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(moved.isValueless());
    EXPECT_EQ(assigned.getTime(), 2.0);
    EXPECT_NE(EventVariant(EmptyEvent{}).getType(), EventVariant().getType());
}

TEST(EventVariant, CopiedMessageSharesItsList)
{
    auto original = std::make_unique<EventVariant>(message(1, 0));
    EventVariant copy = *original;
    // A reference into the original, so it adds no owner and the count is 2: original and copy. It
    // must not be used after original.reset().
    const SharedList& shared = original->get<MessageEvent>().list;
    EXPECT_EQ(copy.get<MessageEvent>().list.get(), shared.get());
    EXPECT_EQ(shared.use_count(), 2);
    original.reset();
    ASSERT_TRUE(copy.get<MessageEvent>().list);
    EXPECT_EQ(copy.get<MessageEvent>().list->length(), 2u);
    EXPECT_EQ(copy.get<MessageEvent>().list.use_count(), 1);
}

// Both callbacks capture the same counter by reference, so one call through each variant gives 2.
TEST(EventVariant, CopiedPresetEventSharesStateAndCopiesCallback)
{
    int called = 0;
    EventVariant original = PresetEvent(1, PresetType::Get, nullptr, [&called](PatcherStateSharedPtr) { ++called; });
    EventVariant copy = original;
    copy.get<PresetEvent>().callback(nullptr);
    original.get<PresetEvent>().callback(nullptr);
    EXPECT_EQ(called, 2);
}

// The tempo event at time 1 moves to the front and the three events at time 5 stay as inserted,
// giving types 9, 5, 1, 7, 13. A new event at 5 would go to index 4, behind its equals and before
// the startup event at 7.
TEST(EventOrdering, EqualTimesKeepInsertionOrderWhateverTheirKinds)
{
    std::vector<EventVariant> events;
    insertEventOrdered(events, ParameterEvent{1, 5, 0, nullptr, nullptr});
    insertEventOrdered(events, ClockEvent{2, 5, 0, false, nullptr});
    insertEventOrdered(events, TempoEvent{1, 60});
    insertEventOrdered(events, MessageEvent{0, 0, 5, 2, 0, nullptr, nullptr});
    insertEventOrdered(events, StartupEvent{7, 0});
    std::vector<int> kinds;
    for (const auto& e : events)
        kinds.push_back(e.getType());
    EXPECT_EQ(kinds, (std::vector<int>{9, 5, 1, 7, 13}));
    EXPECT_EQ(eventInsertPosition(events, 5.0), 4u);
    EXPECT_EQ(eventInsertPosition(events, 0.5), 0u);
}

TEST(EventOrdering, EqualTimesReachThePatcherInScheduleOrder)
{
    RecordingPatcher patcher;
    std::vector<EventVariant> events;
    insertEventOrdered(events, BeatTimeEvent{3, 1});
    insertEventOrdered(events, ParameterEvent{0, 3, 1, nullptr, nullptr});
    insertEventOrdered(events, ClockEvent{9, 3, 0, false, nullptr});
    PatcherEventSender sender(&patcher, 0);
    // Posting follows the vector, so the order among equal times depends on the insertion alone.
    for (auto& e : events)
        sender.postEvent(e);
    EXPECT_EQ(patcher.calls,
              (std::vector<std::string>{"onBeatTimeEvent 3 1", "onParameterEvent 0 1 3", "processClockEvent 3 9 0 0"}));
}

// Without a value argument only target and id count; with one, the stored value must be equal as
// well.
TEST(ClockMatching, TargetIdAndExactValue)
{
    RecordingPatcher a, b;
    const EventVariant clock = ClockEvent{4, 1, 0.5, true, &a};
    EXPECT_TRUE(clockEventMatches(clock, &a, 4));
    EXPECT_FALSE(clockEventMatches(clock, &b, 4));
    EXPECT_FALSE(clockEventMatches(clock, &a, 5));
    EXPECT_TRUE(clockEventMatches(clock, &a, 4, 0.5));
    EXPECT_FALSE(clockEventMatches(clock, &a, 4, 0.25));
    // NaN is unequal to itself, so a clock holding it cannot be matched by value.
    const EventVariant nanClock = ClockEvent{4, 1, std::nan(""), true, &a};
    EXPECT_FALSE(clockEventMatches(nanClock, &a, 4, std::nan("")));
    EXPECT_FALSE(clockEventMatches(EventVariant(ParameterEvent{}), nullptr, 0));
}

TEST(Midi, MessageLengthFromStatusByte)
{
    // Channel messages are decided by the high four bits, so 0xC3 has length 2 like any program
    // change. From 0xF0 up the whole byte counts: 0xF2 has two data bytes, 0xF3 one and 0xF6 none.
    // The status is kept as int so that a failure prints a hex number, not a character.
    const std::pair<int, std::uint64_t> cases[] = {{0x90, 3}, {0x80, 3}, {0xB0, 3}, {0xE0, 3}, {0xC3, 2}, {0xD0, 2},
                                                   {0xF1, 2}, {0xF3, 2}, {0xF2, 3}, {0xF6, 1}, {0xFE, 1}, {0xF8, 1}};
    for (auto [status, length] : cases)
        EXPECT_EQ(midiMessageLength(static_cast<std::uint8_t>(status)), length) << std::hex << status;
}

} // namespace

} // namespace events_test
