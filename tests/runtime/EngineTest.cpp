/*
 * Drives an engine block by block with a scripted patcher and recording interfaces, then compares
 * the calls they logged, the block's samples and the engine's clock with exact expected values. A
 * test usually installs a patcher, prepares a rate and block size, inserts or schedules events,
 * and runs blocks; events are dispatched by time within the block that covers them. Interfaces are
 * attached through a service notification, so a block has to run before they are listed. Most
 * cases use 48 kHz and 480 frames, where a block lasts 10 ms and event times can be read directly
 * against block borders.
 */
#include "runtime/Engine.h"
#include "runtime/Logger.h"
#include "runtime/NullPatcher.h"
#include "runtime/PatcherState.h"
#include "testsupport/AudioBlock.h"
#include "testsupport/RecordingInterface.h"
#include "testsupport/ScriptedPatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine_test {

using namespace PRT;
using testsupport::AudioBlock;
using testsupport::RecordingInterface;
using testsupport::ScriptedPatcher;

namespace {

// Tests compare against this with exact equality, so it must be computed as the engine computes
// its own value: 1000 divided by the rate. 480 samples make 10 ms.
constexpr double kMs48k = 1000.0 / 48000.0;

// The engine takes ownership and the returned pointer is a plain view, usable while this patcher
// stays installed. Hooks set on it afterwards come too late for `initialize`, which runs inside
// `installPatcher`; tests that need that hook build the patcher by hand.
ScriptedPatcher* install(Engine& engine, ParameterIndex parameters = 0)
{
    auto* patcher = new ScriptedPatcher(parameters);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // be used in a function that returns one.
    EXPECT_TRUE(engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher)));
    return patcher;
}

// Runs one block without input and drops its output, for tests that look at logged calls or time.
// Each call moves the engine's time on by `frames` times its milliseconds per sample.
void runBlock(Engine& engine, Index frames, Index channels = 2)
{
    AudioBlock block(channels, frames);
    engine.process(nullptr, 0, block.outputs(), block.channelCount(), frames);
}

// Registers a recording interface; it is listed from the next block on.
void attach(Engine& engine, RecordingInterface& iface)
{
    engine.pushServiceNotification({ServiceNotification::AddInterface, &iface});
}

// Writes a time with six significant digits, the form the logged calls are compared in. Two blocks
// of 512 frames at 44.1 kHz give 23.21995 ms, which becomes "23.22".
std::string fmt(double value)
{
    char b[32];
    std::snprintf(b, sizeof b, "%g", value);
    return b;
}

// Copies the log in its order, leaving out entries that start with the prefix. Calls are nested to
// drop several kinds, and a short prefix such as "prepare" also covers "prepareToProcess 48000 480
// 0".
std::vector<std::string> without(const std::vector<std::string>& calls, const std::string& prefix)
{
    std::vector<std::string> kept;
    // `rfind` with position 0 can match at the very start and nowhere else, so a prefix found
    // further inside an entry does not remove it.
    for (const auto& c : calls)
        if (c.rfind(prefix, 0) != 0)
            kept.push_back(c);
    return kept;
}

} // namespace

// --- scheduling and dispatch -------------------------------------------------

struct ClockRuleCase {
    // Becomes the last part of the generated test's name, so it has to be unique in the table and
    // made of letters, digits and underscores.
    const char* name;
    double offsetInSamples; // new time = firing time + offset x ms per sample
    double expectedInSamples;
};

class EngineClockRule : public ::testing::TestWithParam<ClockRuleCase> {};

// A clock that schedules itself again while it fires must land at least one sample later. Asking
// for 0, 0.5 or -3 samples gives one sample; asking for 2 is far enough and is kept as it is.
TEST_P(EngineClockRule, ReschedulingTheFiringClockMovesItOneSampleLater)
{
    const ClockRuleCase c = GetParam();
    Engine engine;
    ScriptedPatcher* patcher = install(engine);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    const double T = 1.0;
    // Limits the handler to one repeat. Without it the clock would schedule itself again at every
    // firing up to the block's end, and the count of two below would not hold.
    bool rescheduled = false;
    patcher->onClock = [&](ScriptedPatcher& self, MillisecondsTime time, ClockId id) {
        if (!rescheduled) {
            rescheduled = true;
            self.engine().scheduleClockEvent(&self, id, time + c.offsetInSamples * kMs48k);
        }
    };
    engine.scheduleClockEvent(patcher, 7, T);
    runBlock(engine, 480);
    ASSERT_EQ(patcher->clockTimes.size(), 2u);
    EXPECT_EQ(patcher->clockTimes[0], T);
    // A row whose two numbers agree expects its requested time unchanged; the other rows expect
    // exactly one sample. The sum is written as in the handler, so that the doubles match bit for
    // bit.
    if (c.expectedInSamples == c.offsetInSamples)
        EXPECT_EQ(patcher->clockTimes[1], T + c.offsetInSamples * kMs48k);
    else
        EXPECT_EQ(patcher->clockTimes[1], T + kMs48k);
}

INSTANTIATE_TEST_SUITE_P(Table, EngineClockRule,
                         ::testing::Values(ClockRuleCase{"same_time", 0.0, 1.0},
                                           ClockRuleCase{"half_sample_later", 0.5, 1.0},
                                           ClockRuleCase{"earlier_than_firing", -3.0, 1.0},
                                           ClockRuleCase{"two_samples_later", 2.0, 2.0}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(EngineClock, BeforeTheFirstPrepareOneSampleIsTheDefault)
{
    Engine engine;
    EXPECT_EQ(engine.msPerSample(), 0.02267573696);
    ScriptedPatcher* patcher = install(engine);
    bool rescheduled = false;
    patcher->onClock = [&](ScriptedPatcher& self, MillisecondsTime time, ClockId id) {
        if (!rescheduled) {
            rescheduled = true;
            self.engine().scheduleClockEvent(&self, id, time);
        }
    };
    engine.scheduleClockEvent(patcher, 3, 2.0);
    runBlock(engine, 480);
    ASSERT_EQ(patcher->clockTimes.size(), 2u);
    EXPECT_EQ(patcher->clockTimes[1], 2.0 + 0.02267573696);
}

// The one-sample shift is there for a clock repeating itself. Clock 99, scheduled at 4 while clock
// 1 fires at 4, keeps that time and still fires in the same block.
TEST(EngineClock, OnlyTheSameTargetAndClockIdMoves)
{
    Engine engine;
    ScriptedPatcher* patcher = install(engine);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    bool rescheduled = false;
    patcher->onClock = [&](ScriptedPatcher& self, MillisecondsTime time, ClockId) {
        if (!rescheduled) {
            rescheduled = true;
            self.engine().scheduleClockEvent(&self, 99, time); // another clock id
        }
    };
    engine.scheduleClockEvent(patcher, 1, 4.0);
    runBlock(engine, 480);
    EXPECT_EQ(patcher->clockTimes, (std::vector<double>{4.0, 4.0}));
}

// The block's end belongs to the block: at 480 frames and 48 kHz an event at 10.0 goes out now and
// one at 10.0 + 1e-9 waits. This also holds for events added while the block's events are being
// dispatched.
TEST(EngineDispatch, AnEventAtExactlyTheBlockEndIsDispatchedInThisBlock)
{
    Engine engine;
    ScriptedPatcher* patcher = install(engine);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    patcher->onClock = [&](ScriptedPatcher& self, MillisecondsTime, ClockId id) {
        if (id == 1) {
            self.engine().scheduleClockEvent(&self, 2, 10.0);        // exactly the end
            self.engine().scheduleClockEvent(&self, 3, 10.0 + 1e-9); // just after it
        }
    };
    engine.scheduleClockEvent(patcher, 1, 5.0);
    engine.scheduleClockEvent(patcher, 4, 10.0);
    runBlock(engine, 480);
    // The two entries of 10.0 are clock 4, scheduled before the block, and clock 2, added by the
    // handler at 5.
    EXPECT_EQ(patcher->clockTimes, (std::vector<double>{5.0, 10.0, 10.0}));
    // Clock 3 is what remains. The next block covers 10 to 20 ms and delivers it, which brings the
    // count to four.
    EXPECT_EQ(engine.scheduledEventCount(), 1u);
    runBlock(engine, 480);
    EXPECT_EQ(patcher->clockTimes.size(), 4u);
}

TEST(EngineDispatch, EqualTimesKeepTheirSchedulingOrderAndLateEventsComeAtTheBlockStart)
{
    Engine engine;
    ScriptedPatcher* patcher = install(engine, 2);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    runBlock(engine, 480); // time 10 ms
    // Drops the set-up calls, so the comparison below starts with the block under test.
    patcher->calls.clear();
    engine.insertEvent(ParameterEvent{1, 15.0, 0.25, nullptr, nullptr});
    engine.scheduleClockEvent(patcher, 5, 15.0);
    engine.insertEvent(ParameterEvent{0, 3.0, 0.5, nullptr, nullptr}); // late
    runBlock(engine, 480);
    // The event dated 3 was inserted last but goes first, with its time raised to the block start
    // at 10. The two events at 15 follow in the order they were inserted, although they are of
    // different kinds. The "set" entries are dropped because each parameter event also logs a
    // `setParameterValue`.
    EXPECT_EQ(without(patcher->calls, "set"),
              (std::vector<std::string>{"onParameterEvent 0 0.5 10", "onParameterEvent 1 0.25 15",
                                        "processClockEvent 15 5 0 0"}));
}

// While the event at 6 is handled, a clock is added for 2. It is neither lost nor held for the
// next block: it goes out before the clock at 8, with its time raised to 6, so the times a patcher
// sees do not run backwards.
TEST(EngineDispatch, AnEventInsertedEarlierThanTheOneDispatchedIsDeliveredInTheSameWalk)
{
    Engine engine;
    ScriptedPatcher* patcher = install(engine, 1);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    patcher->onClock = [&](ScriptedPatcher& self, MillisecondsTime, ClockId id) {
        if (id == 1)
            self.engine().scheduleClockEvent(&self, 2, 2.0); // before the firing at 6
    };
    engine.scheduleClockEvent(patcher, 1, 6.0);
    engine.scheduleClockEvent(patcher, 3, 8.0);
    runBlock(engine, 480);
    ASSERT_EQ(patcher->clockTimes.size(), 3u);
    EXPECT_EQ(patcher->clockTimes, (std::vector<double>{6.0, 6.0, 8.0}));
    EXPECT_EQ(engine.scheduledEventCount(), 0u);
}

// The engine's time stands still for the whole block and moves on at its end. The clock at 13
// therefore sees 10.0 from `getCurrentTime`; a handler that needs the exact firing time must use
// its own argument.
TEST(EngineDispatch, CurrentTimeIsTheBlockStartDuringDispatchAndProcessing)
{
    Engine engine;
    ScriptedPatcher* patcher = install(engine);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    engine.scheduleClockEvent(patcher, 1, 13.0);
    runBlock(engine, 480);
    runBlock(engine, 480);
    EXPECT_EQ(patcher->dispatchEngineTimes, (std::vector<double>{10.0}));
    EXPECT_EQ(patcher->processTimes, (std::vector<double>{0.0, 10.0}));
    EXPECT_EQ(engine.getCurrentTime(), 20.0);
}

TEST(EngineClockFlush, ExecuteDeliversLaterMatchesOnceInTimeOrderAndDoesNotLoop)
{
    Engine engine;
    ScriptedPatcher* patcher = install(engine);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    // True just while the flush call is running. It lets a clock 2 delivered by the flush repeat
    // itself, while the same clock delivered later by the normal dispatch does not, so the test
    // ends.
    bool flushing = false;
    patcher->onClock = [&](ScriptedPatcher& self, MillisecondsTime time, ClockId id) {
        if (id == 1) {
            flushing = true;
            // With `true` the pending clocks 2 are delivered inside this call, before it returns.
            // Even the one at 30, far beyond the block's end at 10, is handled now and carries its
            // own time.
            self.engine().flushClockEvents(&self, 2, true);
            flushing = false;
        } else if (id == 2 && flushing) {
            // A flushed clock that schedules itself again at once.
            self.engine().scheduleClockEvent(&self, 2, time);
        }
    };
    engine.scheduleClockEvent(patcher, 1, 1.0);
    engine.scheduleClockEvent(patcher, 2, 4.0);
    engine.scheduleClockEvent(patcher, 2, 30.0);
    engine.scheduleClockEvent(patcher, 9, 5.0);
    runBlock(engine, 480);
    // 1 fires at 1; the flush delivers both clocks 2 at once, each at its own
    // time; each schedules itself again for that time: the one at 4 is
    // dispatched later in this walk, the one at 30 waits; then 9 at 5.
    std::vector<std::string> clocks;
    for (const auto& c : patcher->calls)
        if (c.rfind("processClockEvent", 0) == 0)
            clocks.push_back(c);
    EXPECT_EQ(clocks, (std::vector<std::string>{"processClockEvent 1 1 0 0", "processClockEvent 4 2 0 0",
                                                "processClockEvent 30 2 0 0", "processClockEvent 4 2 0 0",
                                                "processClockEvent 5 9 0 0"}));
    // The repeat scheduled for 30 is still waiting; the repeat for 4 was delivered within this
    // block.
    EXPECT_EQ(engine.scheduledEventCount(), 1u);
}

// A flush by value removes the clock at 2 whose value equals 0.5 and leaves those with 0.75 and
// NaN. The plain flush removes clock 2 without looking at a value. With `false` nothing is
// delivered, so the patcher sees just the firings at 3 and 3.5.
TEST(EngineClockFlush, WithoutExecuteRemovesAndWithValueMatchesExactly)
{
    Engine engine;
    ScriptedPatcher* patcher = install(engine);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    engine.scheduleClockEventWithValue(patcher, 1, 2.0, 0.5);
    engine.scheduleClockEventWithValue(patcher, 1, 3.0, 0.75);
    engine.scheduleClockEventWithValue(patcher, 1, 3.5, std::nan(""));
    engine.scheduleClockEvent(patcher, 2, 4.0);
    engine.flushClockEventsWithValue(patcher, 1, 0.5, false);
    engine.flushClockEventsWithValue(patcher, 1, std::nan(""), false); // a NaN never matches
    engine.flushClockEvents(patcher, 2, false);
    runBlock(engine, 480);
    ASSERT_EQ(patcher->clockTimes.size(), 2u);
    EXPECT_EQ(patcher->clockTimes[0], 3.0);
    EXPECT_EQ(patcher->clockTimes[1], 3.5);
}

// --- MIDI ------------------------------------------------------------------

struct MidiLengthCase {
    int status;
    std::uint64_t length;
};

class EngineMidiLength : public ::testing::TestWithParam<MidiLengthCase> {};

TEST_P(EngineMidiLength, StatusByteGivesTheLength)
{
    Engine engine;
    RecordingInterface iface;
    attach(engine, iface);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    // Lists the interface and moves the time to 10 ms, so the message below is recorded, and with
    // a time that differs from the one passed in.
    runBlock(engine, 480);
    MidiEventList out;
    // The time 0.0 lies before the current time, so the interface is told 10. The log shows three
    // data bytes whatever the length, which makes the length field the part that tells the rows
    // apart.
    engine.sendMidiEvent(0, GetParam().status, 0x3C, 0x64, 0.0);
    ASSERT_EQ(iface.calls.size(), 1u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "midi 0 %llu %02X3C64 t=10",
                  static_cast<unsigned long long>(GetParam().length), GetParam().status);
    EXPECT_EQ(iface.calls[0], expected);
}

// For 0x90, 0xC3 and 0xD0 the high half of the byte decides, since the low half is the channel.
// From 0xF0 up there is no channel and the whole byte decides: 0xF2 has two data bytes, 0xF1 and
// 0xF3 have one, 0xF6 and 0xFE have none.
INSTANTIATE_TEST_SUITE_P(Table, EngineMidiLength,
                         ::testing::Values(MidiLengthCase{0x90, 3}, MidiLengthCase{0xC3, 2}, MidiLengthCase{0xD0, 2},
                                           MidiLengthCase{0xF1, 2}, MidiLengthCase{0xF3, 2}, MidiLengthCase{0xF2, 3},
                                           MidiLengthCase{0xF6, 1}, MidiLengthCase{0xFE, 1}));

TEST(EngineMidi, AFiveValueListGivesAThreeByteAndATwoByteEvent)
{
    Engine engine;
    RecordingInterface iface;
    attach(engine, iface);
    ScriptedPatcher* patcher = install(engine);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    patcher->onProcess = [](ScriptedPatcher& self) {
        // The list is cut by status byte: 0x90 takes 60 and 100 with it, then 0xC0 takes 5. Both
        // events carry the list's time, and the unused third byte of the shorter one is 0.
        self.engine().sendMidiEventList(2, list{0x90, 60, 100, 0xC0, 5}, 4.0);
        self.engine().sendMidiEventList(2, list{std::nan(""), 1e300, -1}, 1.0); // bytes 0, 0, 0xFF
    };
    MidiEventList out;
    AudioBlock block(2, 480);
    engine.process(nullptr, 0, block.outputs(), 2, 480, nullptr, &out);
    ASSERT_EQ(out.size(), 3u);
    // Time order: the list dated 1 goes first.
    EXPECT_EQ(out[0].time, 1.0);
    EXPECT_EQ(out[0].length, 3u);
    EXPECT_EQ(out[0].data, (std::array<std::uint8_t, 3>{0, 0, 0xFF}));
    EXPECT_EQ(out[1].length, 3u);
    EXPECT_EQ(out[1].data, (std::array<std::uint8_t, 3>{0x90, 60, 100}));
    EXPECT_EQ(out[2].length, 2u);
    EXPECT_EQ(out[2].data, (std::array<std::uint8_t, 3>{0xC0, 5, 0}));
    EXPECT_EQ(out[2].time, 4.0);
    // Interfaces hear the events in the order they were sent, at the moment of sending, so the
    // list dated 1 comes last here. The output list above is ordered by time instead.
    EXPECT_EQ(without(iface.calls, "startup"),
              (std::vector<std::string>{"onPatcherReplaced", "midi 2 3 903C64 t=4", "midi 2 2 C00500 t=4",
                                        "midi 2 3 0000FF t=1"}));
}

TEST(EngineMidi, InputListReachesThePatcherAtItsTime)
{
    Engine engine;
    ScriptedPatcher* patcher = install(engine);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    // Given out of time order on purpose: the event at 2 must reach the patcher before the one at
    // 3. The two-byte event is logged as C007, without its unused third byte.
    MidiEventList in{MidiEvent{3.0, 1, 3, {0x90, 64, 1}, nullptr}, MidiEvent{2.0, 0, 2, {0xC0, 7, 0}, nullptr}};
    AudioBlock block(2, 480);
    engine.process(nullptr, 0, block.outputs(), 2, 480, &in, nullptr);
    EXPECT_EQ(without(without(patcher->calls, "initialize"), "prepare"),
              (std::vector<std::string>{"processMidiEvent 2 0 C007", "processMidiEvent 3 1 904001"}));
}

// --- the block ----------------------------------------------------------------

TEST(EngineBlock, NullPatcherAt48kAdvancesTenMillisecondsAndOutputsSilence)
{
    // No patcher is installed, so the engine runs on the one it starts with, which has no
    // parameters and gives silence. 480 frames times 1000/48000 ms is 10 ms.
    Engine engine;
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    AudioBlock block(2, 480);
    engine.process(nullptr, 0, block.outputs(), 2, 480);
    EXPECT_EQ(engine.getCurrentTime(), 10.0);
    EXPECT_TRUE(block.allAre(0.0));
    EXPECT_EQ(engine.getNumParameters(), 0);
}

// The host asks for four channels and the scripted patcher fills two. The engine has to clear the
// other two itself, or the host would play whatever its buffers held before.
TEST(EngineBlock, ChannelsAreClampedToThePatcherAndExtraOutputsZeroed)
{
    Engine engine;
    ScriptedPatcher* patcher = install(engine);
    patcher->outputValue = 0.5;
    ASSERT_TRUE(engine.prepareToProcess(48000, 64));
    AudioBlock block(4, 64);
    engine.process(nullptr, 0, block.outputs(), 4, 64);
    EXPECT_TRUE(block.channelIs(0, 0.5));
    EXPECT_TRUE(block.channelIs(1, 0.5));
    EXPECT_TRUE(block.channelIs(2, 0.0));
    EXPECT_TRUE(block.channelIs(3, 0.0));
}

TEST(EngineBlock, FixedBlockPatcherGivenAnotherLengthIsSkippedWithSilence)
{
    Engine engine;
    RecordingInterface iface;
    attach(engine, iface);
    ScriptedPatcher* patcher = install(engine);
    patcher->fixedBlockSize = true;
    patcher->outputValue = 0.5;
    // Fixes the length this patcher accepts at 512 frames. The 256 frames below do not match, so
    // the patcher is not called at all.
    ASSERT_TRUE(engine.prepareToProcess(48000, 512));
    iface.incoming.emplace_back(ParameterEvent{0, 0.0, 1.0, nullptr, nullptr});
    AudioBlock block(2, 256);
    engine.process(nullptr, 0, block.outputs(), 2, 256);
    EXPECT_TRUE(block.allAre(0.0));
    // Time runs on through the skipped block by its real length, 256 samples or about 5.33 ms.
    EXPECT_EQ(engine.getCurrentTime(), 256 * kMs48k);
    EXPECT_EQ(patcher->processCount, 0);
    // The skipped block must not consume anything: the change offered by the interface stays in
    // its queue until a block can use it, and the 512 frames run below then take it.
    EXPECT_EQ(iface.drainCount, 0);
    EXPECT_EQ(iface.incoming.size(), 1u);
    EXPECT_EQ(engine.scheduledEventCount(), 2u); // the start-up markers wait too
    runBlock(engine, 512);
    EXPECT_EQ(patcher->processCount, 1);
    EXPECT_EQ(iface.incoming.size(), 0u);
}

TEST(EngineBlock, PresetTouchedOutsideLoadingIsReportedOnceAtTheBlockEnd)
{
    Engine engine;
    RecordingInterface iface;
    attach(engine, iface);
    ScriptedPatcher* patcher = install(engine);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    runBlock(engine, 480);
    iface.calls.clear();
    // Touches the preset in one block. The hook is then cleared and a third block run, to show
    // that the report is not repeated.
    patcher->onProcess = [](ScriptedPatcher& self) { self.engine().markPresetTouched(); };
    runBlock(engine, 480);
    patcher->onProcess = nullptr;
    runBlock(engine, 480);
    // The report is made at the end of the block but carries the block's start time, 10 rather
    // than 20.
    EXPECT_EQ(iface.calls, (std::vector<std::string>{"preset 1 t=10"}));
    // The interface is woken once per block, whether or not there was anything to report: three
    // blocks, three wakes.
    EXPECT_EQ(iface.wakeCount, 3);
}

TEST(EngineBlock, ParameterChangesAreCoalescedOutsideLoadingAndImmediateDuringStartUp)
{
    Engine engine;
    RecordingInterface iface;
    attach(engine, iface);
    // Built by hand instead of with `install`, because `initialize` runs inside `installPatcher`
    // and its hook must be set before that.
    auto* patcher = new ScriptedPatcher(2);
    patcher->onInitialize = [](ScriptedPatcher& self) { self.engine().queueParameterChange(1, 0.7, 0.0); };
    ASSERT_TRUE(engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher)));
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    runBlock(engine, 480);
    engine.insertEvent(ParameterEvent{0, 12.0, 0.3, nullptr, nullptr});
    runBlock(engine, 480);
    // The change queued during set-up arrives as an event of its own between the two start-up
    // markers. The one at 12, outside loading, arrives as a "notify" entry instead, which carries
    // no time.
    EXPECT_EQ(iface.calls, (std::vector<std::string>{"onPatcherReplaced", "startup 0 t=0", "param 1 0.7 t=0",
                                                     "startup 1 t=0", "notify 0 0.3 source=0"}));
}

TEST(EngineBlock, PostsReachEveryInterfaceWithTheirOwnListCopies)
{
    Engine engine;
    RecordingInterface a;
    RecordingInterface b;
    attach(engine, a);
    attach(engine, b);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    // Lists both interfaces and moves the time to 10 ms. The posts that take no time of their own
    // are then stamped 10, while the messages keep the 12, 13 and 14 they were given.
    runBlock(engine, 480);
    engine.postTempo(120);
    engine.postTransport(1);
    engine.postBeatTime(2.5);
    engine.postTimeSignature(3, 4);
    engine.postNumber(11, 22, 0.5, 12.0);
    engine.postList(11, 22, list{1, 2}, 13.0);
    engine.postBang(11, 22, 14.0);
    const std::vector<std::string> expected{"tempo 120 t=10",
                                            "transport 1 t=10",
                                            "beattime 2.5 t=10",
                                            "timesig 3/4 t=10",
                                            "message 0 11 22 0.5 [] t=12",
                                            "message 1 11 22 0 [1,2] t=13",
                                            "message 2 11 22 0 [] t=14"};
    // Compared right after the posts with no further block, so they must have been delivered
    // during the calls themselves.
    EXPECT_EQ(a.calls, expected);
    EXPECT_EQ(b.calls, expected);
}

TEST(EngineBlock, OutletsFromProcessingTakeEffectOneMaximumBlockLater)
{
    Engine engine;
    ScriptedPatcher* patcher = install(engine);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    // The last argument is an offset in samples: 24 at 48 kHz is 0.5 ms. Sent from the block
    // starting at 0 and delayed by the maximum block of 480 samples, 10 ms, the outlet event is
    // due at 10.5 and falls in the second block.
    patcher->onProcess = [](ScriptedPatcher& self) { self.engine().sendOutlet(&self, 2, 0.5, 24); };
    runBlock(engine, 480);
    patcher->onProcess = nullptr;
    runBlock(engine, 480);
    EXPECT_EQ(without(without(without(patcher->calls, "initialize"), "prepare"), "processClock"),
              (std::vector<std::string>{"onOutletEvent 2 0.5 10.5"}));
}

TEST(EngineBlock, DataRefUpdateDuringDispatchIsDeliveredAtOnceAtTheEventTime)
{
    Engine engine;
    ScriptedPatcher* patcher = install(engine);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    // Sent while the clock at 3 is handled, so the patcher is told at time 3 within the same
    // dispatch. The update for 5, sent between blocks, waits for the block that starts at 10.
    patcher->onClock = [](ScriptedPatcher& self, MillisecondsTime, ClockId) { self.engine().sendDataRefUpdated(4); };
    engine.scheduleClockEvent(patcher, 1, 3.0);
    runBlock(engine, 480);
    engine.sendDataRefUpdated(5); // between blocks: at the next block's start
    runBlock(engine, 480);
    EXPECT_EQ(without(without(without(patcher->calls, "initialize"), "prepare"), "processClock"),
              (std::vector<std::string>{"onDataViewUpdate 4 3", "onDataViewUpdate 5 10"}));
}

// --- installation -------------------------------------------------------------

TEST(EngineInstall, MarkersBracketTheSetUpEventsAtTheCurrentTime)
{
    Engine engine;
    RecordingInterface iface;
    attach(engine, iface);
    ScriptedPatcher* first = install(engine, 1);
    ASSERT_TRUE(engine.prepareToProcess(44100, 512));
    runBlock(engine, 512);
    runBlock(engine, 512);
    // Two blocks of 512 frames at 44.1 kHz, about 23.22 ms. A time other than zero shows that
    // set-up events are placed at the current time and not at the 0.0 the patcher passes.
    const double t = engine.getCurrentTime();

    // Pending events: one addressed to the outgoing patcher, one without a target.
    engine.scheduleClockEvent(first, 1, t + 1.0);
    engine.insertEvent(ParameterEvent{0, t + 2.0, 0.9, nullptr, nullptr});
    iface.calls.clear();

    auto* second = new ScriptedPatcher(1);
    second->onInitialize = [](ScriptedPatcher& self) { self.engine().queueParameterChange(0, 0.4, 0.0); };
    ASSERT_TRUE(engine.installPatcher(std::unique_ptr<PatcherInterface>(second)));
    // Prepared at the previous rate before the installation returned.
    EXPECT_EQ(second->calls, (std::vector<std::string>{"initialize", "prepareToProcess 44100 512 0"}));
    EXPECT_EQ(engine.patcherLink(), second);
    EXPECT_EQ(second->engineLink(), &engine);

    runBlock(engine, 512);
    const std::string at = fmt(t);
    // The "notify" entries are left out because the pending change to 0.9 is also told to the
    // interface; what remains are the markers around the set-up change.
    EXPECT_EQ(without(iface.calls, "notify"), (std::vector<std::string>{"onPatcherReplaced", "startup 0 t=" + at,
                                                                        "param 0 0.4 t=" + at, "startup 1 t=" + at}));
    // The clock for the outgoing patcher is gone; the untargeted change stays.
    EXPECT_EQ(without(without(second->calls, "initialize"), "prepare"),
              (std::vector<std::string>{"onParameterEvent 0 0.4 " + at, "setParameterValue 0 0.4 " + at,
                                        "onParameterEvent 0 0.9 " + fmt(t + 2.0),
                                        "setParameterValue 0 0.9 " + fmt(t + 2.0)}));
}

// A null patcher is answered with false but still replaces the current one, so `patcherLink` does
// not become null and blocks can go on running.
TEST(EngineInstall, InstallingNothingInstallsTheNullPatcherAndAnswersFalse)
{
    Engine engine;
    install(engine);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    EXPECT_FALSE(engine.installPatcher(nullptr));
    EXPECT_NE(dynamic_cast<NullPatcher*>(engine.patcherLink()), nullptr);
    // Prepared at the previous rate, so blocks keep their length.
    runBlock(engine, 480);
    EXPECT_EQ(engine.getCurrentTime(), 10.0);
}

// No host preparation has been made, so there is no rate to pass on and `prepareToProcess` is not
// called. Compare an installation after a prepare, which calls it straight away.
TEST(EngineInstall, TheFirstPatcherWaitsForTheHostsPreparation)
{
    Engine engine;
    ScriptedPatcher* patcher = install(engine);
    EXPECT_EQ(patcher->calls, (std::vector<std::string>{"initialize"}));
}

// A rate that is no positive number times nothing: the engine refuses it and
// its patcher never hears of it. Prepared before, the engine keeps its rate
// (a block of 512 frames still lasts 10.67 ms at 48 kHz); never prepared, it
// keeps its default of 0.02267573696 ms per sample. Either way the block
// after the refusal is the patch's own output, silence here, and finite.
TEST(EnginePrepare, ARateThatIsNoPositiveNumberIsRefusedAndTheEngineKeepsItsTime)
{
    // Covers zero, a negative rate, not-a-number and both infinities. NaN fails every comparison,
    // so a check such as `rate <= 0` alone would let it through.
    const double rates[] = {0.0, -48000.0, std::nan(""), HUGE_VAL, -HUGE_VAL};
    for (const bool preparedBefore : {false, true}) {
        for (const double rate : rates) {
            SCOPED_TRACE(preparedBefore);
            SCOPED_TRACE(rate);
            // A fresh engine for each rate, so that one refusal cannot hide behind the state left
            // by another.
            Engine engine;
            ScriptedPatcher* patcher = install(engine);
            if (preparedBefore) {
                ASSERT_TRUE(engine.prepareToProcess(48000, 512));
            }
            // Forgets the set-up calls, so that the empty log checked next proves the refused rate
            // did not reach the patcher.
            patcher->calls.clear();
            EXPECT_FALSE(engine.prepareToProcess(rate, 256));
            EXPECT_EQ(patcher->calls, std::vector<std::string>{});
            EXPECT_EQ(engine.msPerSample(), preparedBefore ? kMs48k : 0.02267573696);

            // 512 frames, although the refused call named 256: the block size of a refused call is
            // not taken over either.
            AudioBlock block(2, 512);
            engine.process(nullptr, 0, block.outputs(), 2, 512);
            EXPECT_TRUE(block.allAre(0.0));
            EXPECT_EQ(patcher->processCount, 1);
            // Allows for rounding in the last digits, since the engine may reach the same product
            // by other steps.
            EXPECT_DOUBLE_EQ(engine.getCurrentTime(), 512 * (preparedBefore ? kMs48k : 0.02267573696));
        }
    }
}

TEST(EngineInstall, ASetUpThatThrowsStillEndsLoadingAndIsReported)
{
    Engine engine;
    RecordingInterface iface;
    attach(engine, iface);
    std::vector<std::string> logged;
    // The console is shared, and this callback refers to a local vector. It has to be taken off
    // again before the test ends, or later log output would write to a vector that is gone.
    console().setOutputCallback([&](LogLevel, const char* text) { logged.emplace_back(text); });
    auto* patcher = new ScriptedPatcher(1);
    patcher->onInitialize = [](ScriptedPatcher&) { throw std::runtime_error("broken set-up"); };
    // The exception is caught inside the call and turned into false. The engine is then prepared
    // and run as usual, and by the end of that block it must be neither loading nor swapping.
    EXPECT_FALSE(engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher)));
    console().setOutputCallback(nullptr);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    runBlock(engine, 480);
    EXPECT_FALSE(engine.isLoadingState());
    EXPECT_FALSE(engine.isSwapping());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("broken set-up"), std::string::npos);
}

// --- presets --------------------------------------------------------------------

TEST(EnginePreset, DirectApplyBracketsImmediateParameterEventsWithNotices)
{
    Engine engine;
    RecordingInterface a;
    RecordingInterface b;
    attach(engine, a);
    attach(engine, b);
    ScriptedPatcher* patcher = install(engine, 2);
    patcher->onApplyPreset = [](ScriptedPatcher& self, MillisecondsTime time) {
        self.setParameterValue(0, 0.1, time);
        self.setParameterValue(1, 0.2, time);
    };
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    // Needed before the apply: the interfaces are listed by this block, and the time becomes the
    // 10 seen in the expected calls.
    runBlock(engine, 480);
    a.calls.clear();
    b.calls.clear();
    EXPECT_TRUE(engine.applyPreset(std::make_unique<PatcherState>()));
    const std::vector<std::string> expected{"preset 3 t=10", "param 0 0.1 t=10", "param 1 0.2 t=10", "preset 4 t=10"};
    EXPECT_EQ(a.calls, expected);
    EXPECT_EQ(b.calls, expected);
    EXPECT_FALSE(engine.isLoadingState());
    EXPECT_FALSE(engine.applyPreset(nullptr));
}

TEST(EnginePreset, AThrowingApplyLeavesTheEngineUsable)
{
    Engine engine;
    RecordingInterface iface;
    attach(engine, iface);
    ScriptedPatcher* patcher = install(engine, 1);
    // Stands for a preset whose content the patcher cannot use. The exception must not reach the
    // caller: the apply answers false and the text goes to the log.
    patcher->onApplyPreset = [](ScriptedPatcher&, MillisecondsTime) {
        throw std::invalid_argument("text for a number");
    };
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    runBlock(engine, 480);
    iface.calls.clear();
    std::vector<std::string> logged;
    console().setOutputCallback([&](LogLevel, const char* text) { logged.emplace_back(text); });
    EXPECT_FALSE(engine.applyPreset(std::make_unique<PatcherState>()));
    console().setOutputCallback(nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("text for a number"), std::string::npos);
    // The closing notice 4 is sent despite the exception. A client that saw 3 would otherwise go
    // on treating the engine as loading.
    EXPECT_EQ(iface.calls, (std::vector<std::string>{"preset 3 t=10", "preset 4 t=10"}));
    EXPECT_FALSE(engine.isLoadingState());
    EXPECT_FALSE(engine.isBusy());
    // Still usable: a block runs and a preset can be taken.
    runBlock(engine, 480);
    EXPECT_EQ(patcher->processCount, 2);
    EXPECT_FALSE(engine.fillPreset()->isDummy());
}

namespace {

// A patcher whose preset holds a pointer, a kind the engine's preset tree
// does not take, beside a number, and which reads the number back.
class PointerPresetPatcher : public ScriptedPatcher {
public:
    PointerPresetPatcher() : ScriptedPatcher(0) {}
    void fillPreset(PatcherStateInterface& state) override
    {
        state.addDouble("gain", gain);
        state.addPointer("self", this);
    }
    void applyPreset(MillisecondsTime, PatcherStateInterface& state) override
    {
        // A state without this entry leaves the gain as it is.
        if (state.containsValue("gain"))
            gain = state.getDouble("gain");
    }
    double gain = 0.5;
};

} // namespace

// Such a preset is still taken and applied whole, through a tree of its own.
TEST(EnginePreset, APresetWithKindsThePresetTreeDoesNotTakeIsStillTakenAndApplied)
{
    Engine engine;
    auto* patcher = new PointerPresetPatcher();
    ASSERT_TRUE(engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher)));
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    runBlock(engine, 480);
    const PatcherStateSharedPtr taken = engine.fillPreset();
    ASSERT_FALSE(taken->isDummy());
    EXPECT_EQ(taken->getDouble("gain"), 0.5);
    // The same pointer comes back unchanged, so the entry was kept along with the number and not
    // dropped.
    EXPECT_EQ(taken->getPointer("self"), patcher);

    auto loaded = std::make_unique<PatcherState>();
    loaded->addDouble("gain", 0.25);
    // Puts the pointer kind into the loaded state too, so that applying also meets a kind the
    // preset tree does not take. Its value is not read back by the patcher.
    loaded->addPointer("self", nullptr);
    EXPECT_TRUE(engine.applyPreset(std::move(loaded)));
    EXPECT_EQ(patcher->gain, 0.25);
}

// An exception thrown by an event inside a block is caught there and counted, and the walk goes
// on: after two failing presets at 2 and 3, the clock at 4 is still delivered. The text is kept
// until `reportFailures` is called outside the block.
TEST(EnginePreset, AThrowingPresetEventOnTheAudioThreadIsCaughtAndReportedLater)
{
    Engine engine;
    ScriptedPatcher* patcher = install(engine, 1);
    patcher->onApplyPreset = [](ScriptedPatcher&, MillisecondsTime) { throw std::invalid_argument("bad value"); };
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    engine.insertEvent(PresetEvent(2.0, PresetType::Set, std::make_shared<PatcherState>(), nullptr));
    engine.insertEvent(PresetEvent(3.0, PresetType::Set, std::make_shared<PatcherState>(), nullptr));
    engine.scheduleClockEvent(patcher, 1, 4.0);
    std::vector<std::string> logged;
    console().setOutputCallback([&](LogLevel, const char* text) { logged.emplace_back(text); });
    EXPECT_NO_THROW(runBlock(engine, 480));
    EXPECT_TRUE(logged.empty()); // nothing is logged on the audio thread
    EXPECT_EQ(patcher->clockTimes, (std::vector<double>{4.0}));
    EXPECT_EQ(engine.audioThreadFailureCount(), 2u);
    EXPECT_FALSE(engine.isLoadingState());
    engine.reportFailures();
    // The second call finds nothing new, so two failures and two calls still give a single log
    // entry.
    engine.reportFailures();
    console().setOutputCallback(nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("bad value"), std::string::npos);
}

TEST(EnginePreset, GetEventCallsBackWithTheFilledState)
{
    Engine engine;
    ScriptedPatcher* patcher = install(engine);
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    PatcherStateSharedPtr received;
    // A Get event carries no state, just a callback, which is run during the block with the state
    // the patcher filled. The lambda writes to a local, so the event has to be dispatched while
    // that local exists, as it is here.
    engine.insertEvent(PresetEvent(1.0, PresetType::Get, nullptr, [&](PatcherStateSharedPtr s) { received = s; }));
    runBlock(engine, 480);
    ASSERT_NE(received, nullptr);
    EXPECT_FALSE(received->isDummy());
    // Processing itself leaves no entry in this log, which is why the fill is the last one even
    // though the block went on after it.
    EXPECT_EQ(patcher->calls.back(), "fillPreset");
}

TEST(EnginePreset, DispatchedSetReportsNoticesAtTheEventTime)
{
    Engine engine;
    RecordingInterface iface;
    attach(engine, iface);
    ScriptedPatcher* patcher = install(engine, 1);
    patcher->onApplyPreset = [](ScriptedPatcher& self, MillisecondsTime time) {
        self.setParameterValue(0, 0.6, time);
        // Had this counted, a "preset 1" entry would follow at the block's end, as it does for a
        // touch outside loading.
        self.engine().markPresetTouched(); // ignored while loading
    };
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    runBlock(engine, 480);
    iface.calls.clear();
    engine.insertEvent(PresetEvent(12.5, PresetType::Set, std::make_shared<PatcherState>(), nullptr));
    runBlock(engine, 480);
    // The notices carry the event's time, 12.5, while the parameter event between them is stamped
    // with the block's start, 10. The patcher itself is given 12.5.
    EXPECT_EQ(iface.calls, (std::vector<std::string>{"preset 3 t=12.5", "param 0 0.6 t=10", "preset 4 t=12.5"}));
    EXPECT_EQ(patcher->calls.back(), "setParameterValue 0 0.6 12.5");
}

// --- parameter interfaces registration ----------------------------------------------

TEST(EngineInterfaces, AddAndRemoveTakeEffectAtTheNextBlock)
{
    Engine engine;
    RecordingInterface a;
    RecordingInterface notListed;
    ASSERT_TRUE(engine.prepareToProcess(48000, 480));
    attach(engine, a);
    // The notification is just queued at this point; the block that follows carries it out.
    EXPECT_TRUE(engine.parameterInterfaces().empty());
    runBlock(engine, 480);
    EXPECT_EQ(engine.parameterInterfaces().size(), 1u);
    engine.pushServiceNotification({ServiceNotification::RemoveInterface, &a});
    // Removing an interface that was never listed is harmless to the list and still completes,
    // leaving its `registered` flag false.
    engine.pushServiceNotification({ServiceNotification::RemoveInterface, &notListed});
    runBlock(engine, 480);
    EXPECT_TRUE(engine.parameterInterfaces().empty());
    EXPECT_FALSE(a.registered);
    EXPECT_FALSE(notListed.registered);
}

} // namespace engine_test
