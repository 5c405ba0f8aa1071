#include "runtime/Engine.h"
#include "runtime/EventQueue.h"
#include "runtime/ParameterInterfaceAsync.h"
#include "runtime/PatcherState.h"
#include "testsupport/AudioBlock.h"
#include "testsupport/ParameterInterfacePeer.h"
#include "testsupport/RecordingHandler.h"
#include "testsupport/SchedulingPatcher.h"
#include "testsupport/ScriptedPatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace parameter_interface_test {

using namespace PRT;
using testsupport::AudioBlock;
using testsupport::RecordingHandler;
using testsupport::ScriptedPatcher;

namespace {

struct Rig {
    explicit Rig(ParameterIndex parameters = 2, double rate = 48000, Index blockFrames = 512) : frames(blockFrames)
    {
        patcher = new ScriptedPatcher(parameters);
        engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher));
        engine.prepareToProcess(rate, blockFrames);
    }
    void block()
    {
        AudioBlock out(2, frames);
        engine.process(nullptr, 0, out.outputs(), 2, frames);
    }
    Engine engine;
    ScriptedPatcher* patcher;
    Index frames;
};

std::vector<std::string> only(const std::vector<std::string>& calls, const std::string& prefix)
{
    std::vector<std::string> kept;
    for (const auto& c : calls)
        if (c.rfind(prefix, 0) == 0)
            kept.push_back(c);
    return kept;
}

} // namespace

// --- queues ------------------------------------------------------------------------

TEST(EventQueues, AThousandEventsBetweenTwoBlocksArriveInOrder)
{
    SingleProducerQueue<EventVariant> queue;
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(queue.enqueue(ParameterEvent{i, static_cast<double>(i), 0.0, nullptr, nullptr}));
    EventVariant event;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(queue.tryDequeue(event));
        EXPECT_EQ(event.get<ParameterEvent>().parameterIndex, i);
    }
    EXPECT_FALSE(queue.tryDequeue(event));
}

TEST(EventQueues, DequeueingFromAnEmptyQueueLeavesTheArgumentUntouched)
{
    MultiProducerQueue<EventVariant> multi;
    SingleProducerQueue<ServiceNotification> single;
    EventVariant event = TempoEvent{3.0, 90.0};
    ServiceNotification notification{ServiceNotification::AddInterface, nullptr};
    EXPECT_FALSE(multi.tryDequeue(event));
    EXPECT_FALSE(single.tryDequeue(notification));
    EXPECT_EQ(event.get<TempoEvent>().tempo, 90.0);
    EXPECT_EQ(notification.kind, ServiceNotification::AddInterface);
}

// --- registration --------------------------------------------------------------------

TEST(ParameterInterfaces, AHandleIsListedFromTheNextBlockUntilTheBlockAfterItsDestruction)
{
    Rig rig;
    RecordingHandler handler;
    auto iface = rig.engine.makeParameterInterface(1, &handler);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(handler.linkedInterface, iface.get());
    auto& impl = static_cast<ParameterInterfaceAsync&>(*iface).implementation();
    EXPECT_TRUE(rig.engine.parameterInterfaces().empty());
    rig.block();
    ASSERT_EQ(rig.engine.parameterInterfaces().size(), 1u);
    EXPECT_TRUE(impl.isRegistered());
    iface.reset();
    EXPECT_EQ(rig.engine.parameterInterfaces().size(), 1u); // still listed between blocks
    rig.block();
    EXPECT_TRUE(rig.engine.parameterInterfaces().empty());
}

TEST(ParameterInterfaces, AddedAndRemovedBeforeTheNextBlockIsNeverListed)
{
    Rig rig;
    auto iface = rig.engine.makeParameterInterface(0, nullptr);
    auto& impl = static_cast<ParameterInterfaceAsync&>(*iface).implementation();
    auto keep = &impl;
    iface.reset();
    rig.block();
    EXPECT_TRUE(rig.engine.parameterInterfaces().empty());
    // A new registration lets the engine drop the unregistered one.
    auto other = rig.engine.makeParameterInterface(0, nullptr);
    (void)keep;
    rig.block();
    EXPECT_EQ(rig.engine.parameterInterfaces().size(), 1u);
}

TEST(ParameterInterfaces, OnlyTypesZeroToThreeAreMade)
{
    Rig rig;
    EXPECT_EQ(rig.engine.makeParameterInterface(7, nullptr), nullptr);
    for (int type = 0; type <= 3; ++type)
        EXPECT_NE(rig.engine.makeParameterInterface(type, nullptr), nullptr) << type;
}

// --- asynchronous interfaces ----------------------------------------------------------

TEST(ParameterInterfaces, NotificationsAreFlushedAtMostEveryFifteenMilliseconds)
{
    Rig rig(1, 48000, 512); // blocks of 10.67 ms
    RecordingHandler handler;
    auto iface = rig.engine.makeParameterInterface(1, &handler);
    rig.block(); // registration and start-up
    handler.deliver();
    handler.received.clear();
    // The patch changes the parameter twice in every block.
    int blockNumber = 0;
    rig.patcher->onProcess = [&](ScriptedPatcher& self) {
        self.engine().notifyParameterValueChanged(0, blockNumber * 10 + 1, false);
        self.engine().notifyParameterValueChanged(0, blockNumber * 10 + 2, false);
    };
    std::vector<int> flushedInBlock;
    for (blockNumber = 1; blockNumber <= 6; ++blockNumber) {
        rig.block();
        handler.deliver();
        if (!handler.received.empty())
            flushedInBlock.push_back(blockNumber);
        for (const auto& r : handler.received)
            EXPECT_EQ(r.rfind("param 0 " + std::to_string(blockNumber * 10 + 2), 0), 0u) << r;
        handler.received.clear();
    }
    // Blocks start at 10.67, 21.33, 32, 42.67, 53.33, 64 ms; the first block
    // flushed at 0 ms.
    EXPECT_EQ(flushedInBlock, (std::vector<int>{2, 4, 6}));
}

// A flush happens at the first block that starts 15 ms or more after the
// last one. At these rates a frame lasts an exact binary fraction of a
// millisecond, so block starts land exactly on 15, 30 and 45 ms: the blocks
// tell 15 ms from 14 and from 16, and a block that starts exactly 15 ms after
// a flush flushes.
TEST(ParameterInterfaces, NotificationsWaitFifteenMillisecondsOfEngineTimeBetweenFlushes)
{
    const struct {
        double rate;
        Index frames;
        std::vector<double> flushedAt; // block starts, ms
    } cases[] = {
        {32000, 32, {0, 15, 30, 45}},  // 1 ms blocks
        {64000, 32, {0, 15, 30, 45}},  // 0.5 ms blocks
        {16000, 120, {0, 15, 30, 45}}, // 7.5 ms blocks
        {8000, 56, {0, 21, 42}},       // 7 ms blocks: 14 ms after a flush is too early
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.frames);
        Rig rig(1, c.rate, c.frames);
        RecordingHandler handler;
        auto iface = rig.engine.makeParameterInterface(1, &handler);
        int reported = 0;
        rig.patcher->onProcess = [&](ScriptedPatcher& self) {
            self.engine().notifyParameterValueChanged(0, ++reported, false);
        };
        std::vector<double> flushedAt;
        while (rig.engine.getCurrentTime() < 50.0) {
            const double start = rig.engine.getCurrentTime();
            rig.block();
            handler.deliver();
            if (!only(handler.received, "param").empty())
                flushedAt.push_back(start);
            handler.received.clear();
        }
        EXPECT_EQ(flushedAt, c.flushedAt);
    }
}

TEST(ParameterInterfaces, TheFirstFlushAfterAReplacementSendsAtOnce)
{
    Rig rig(1, 48000, 512);
    RecordingHandler handler;
    auto iface = rig.engine.makeParameterInterface(1, &handler);
    rig.block();
    handler.deliver();
    handler.received.clear();
    rig.engine.installPatcher(std::unique_ptr<PatcherInterface>(new ScriptedPatcher(1)));
    rig.engine.notifyParameterValueChanged(0, 0.25, false);
    rig.block(); // 10.67 ms after the last flush: would wait without the replacement
    handler.deliver();
    EXPECT_EQ(only(handler.received, "param"), (std::vector<std::string>{"param 0 0.25 t=0"}));
}

TEST(ParameterInterfaces, AClientHearsNoEchoOfItsOwnChangeButHearsOthers)
{
    Rig rig(1);
    RecordingHandler mine;
    RecordingHandler theirs;
    auto myInterface = rig.engine.makeParameterInterface(1, &mine);
    auto theirInterface = rig.engine.makeParameterInterface(0, &theirs);
    rig.block();
    mine.deliver();
    theirs.deliver();
    mine.received.clear();
    theirs.received.clear();

    myInterface->setParameterValue(0, 0.5, 0.0);
    for (int i = 0; i < 3; ++i)
        rig.block();
    mine.deliver();
    theirs.deliver();
    EXPECT_TRUE(only(mine.received, "param").empty());
    EXPECT_EQ(only(theirs.received, "param").size(), 1u);
    EXPECT_EQ(theirInterface->getParameterValue(0), 0.5);

    // A change made by the patch is always delivered and updates the shadow.
    rig.engine.queueParameterChange(0, 0.75, 0.0);
    for (int i = 0; i < 3; ++i)
        rig.block();
    mine.deliver();
    EXPECT_EQ(only(mine.received, "param").size(), 1u);
    EXPECT_EQ(myInterface->getParameterValue(0), 0.75);
}

namespace {

// A client that keeps its own copy of a parameter, as a host parameter does:
// its own changes set the copy at once, and every change the handler hears
// overwrites it.
class MirroringClient : public EventHandler {
public:
    MirroringClient(Engine& engine, int type) : iface(engine.makeParameterInterface(type, this)) {}
    void set(ParameterIndex index, double value)
    {
        mirrored = value;
        iface->setParameterValue(index, value, 0.0);
    }
    void onEventsPending() override {}
    void onParameterChanged(const ParameterEvent& e) override
    {
        mirrored = e.value;
        heard.push_back(e.value);
    }

    double mirrored = 0.0;
    std::vector<double> heard;
    std::unique_ptr<ParameterEventInterface> iface;
};

} // namespace

// The echoes of a client's own changes reach it up to one flush interval
// late; an echo older than the client's latest change of that parameter must
// not overwrite that change, for either kind of asynchronous client.
TEST(ParameterInterfaces, AnEchoOlderThanTheClientsLatestChangeIsDropped)
{
    for (const int type : {0, 1}) {
        SCOPED_TRACE(type);
        Rig rig(1); // blocks of 10.67 ms: the echo of 227 is flushed at 0 ms, that of 299 at 21.33 ms
        MirroringClient client(rig.engine, type);
        client.set(0, 227);
        rig.block();
        rig.block();
        client.set(0, 299);
        rig.block();
        rig.block();
        client.iface->deliverEvents();
        for (int i = 0; i < 4; ++i)
            rig.block();
        client.iface->deliverEvents();
        EXPECT_EQ(rig.patcher->values[0], 299.0);
        EXPECT_EQ(client.iface->getParameterValue(0), 299.0);
        EXPECT_EQ(client.mirrored, 299.0);
        EXPECT_EQ(client.heard, std::vector<double>{}); // the patch kept both values as they were set
    }
}

// A change the client makes while a block runs lands after the engine took
// in the client's queue; the echo of the earlier change, flushed at the end
// of that block, must not overwrite it.
TEST(ParameterInterfaces, AChangeMadeDuringABlockOutlivesTheEchoFlushedAtItsEnd)
{
    for (const bool withHandler : {false, true}) {
        SCOPED_TRACE(withHandler);
        Rig rig(1);
        RecordingHandler handler;
        auto iface = rig.engine.makeParameterInterface(1, withHandler ? &handler : nullptr);
        iface->setParameterValue(0, 227, 0.0);
        bool changed = false;
        rig.patcher->onProcess = [&](ScriptedPatcher&) {
            if (!std::exchange(changed, true))
                iface->setParameterValue(0, 299, 0.0);
        };
        rig.block(); // takes in 227, the patch reports it, the first flush sends it at once
        if (withHandler)
            handler.deliver();
        EXPECT_EQ(iface->getParameterValue(0), 299.0);
        for (int i = 0; i < 4; ++i)
            rig.block();
        if (withHandler)
            handler.deliver();
        EXPECT_EQ(iface->getParameterValue(0), 299.0);
        EXPECT_EQ(rig.patcher->values[0], 299.0);
        EXPECT_EQ(only(handler.received, "param"), std::vector<std::string>{});
    }
}

TEST(ParameterInterfaces, ValuesAreConstrainedBeforeTheyBecomeShadowValues)
{
    Rig rig(1);
    rig.patcher->maxValue = 1.0;
    auto iface = rig.engine.makeParameterInterface(1, nullptr);
    iface->setParameterValue(0, 2.0, 0.0);
    EXPECT_EQ(iface->getParameterValue(0), 1.0);
    EXPECT_EQ(iface->getParameterValue(5), 0.0); // beyond the parameters: no read past the end
    rig.block();
    rig.block();
    EXPECT_EQ(rig.patcher->values[0], 1.0);
}

TEST(ParameterInterfaces, AnEventPostedInThePastIsScheduledAtTheNextBlockStart)
{
    Rig rig(1);
    auto iface = rig.engine.makeParameterInterface(0, nullptr);
    rig.block();
    rig.block(); // now 21.33 ms
    iface->insertEvent(ParameterEvent{0, 1.0, 0.4, nullptr, nullptr});
    rig.patcher->calls.clear();
    rig.block();
    EXPECT_EQ(only(rig.patcher->calls, "onParameterEvent"),
              (std::vector<std::string>{"onParameterEvent 0 0.4 21.3333"}));
}

// A time that is not a number cannot be placed in the schedule: the event is
// taken at the next block start like a late one, for every kind of client.
TEST(ParameterInterfaces, AnEventTimedNotANumberIsScheduledAtTheNextBlockStart)
{
    for (const int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        Rig rig(1);
        auto iface = rig.engine.makeParameterInterface(type, nullptr);
        rig.block();
        rig.block(); // now 21.33 ms
        iface->insertEvent(ParameterEvent{0, std::numeric_limits<double>::quiet_NaN(), 0.4, nullptr, nullptr});
        iface->setParameterValue(0, 0.5, std::numeric_limits<double>::quiet_NaN());
        rig.patcher->calls.clear();
        rig.block();
        EXPECT_EQ(only(rig.patcher->calls, "onParameterEvent"),
                  (std::vector<std::string>{"onParameterEvent 0 0.4 21.3333", "onParameterEvent 0 0.5 21.3333"}));
        EXPECT_EQ(rig.engine.scheduledEventCount(), 0u);
    }
}

TEST(ParameterInterfaces, WithoutAHandlerShadowValuesFollowThePatch)
{
    Rig rig(2);
    auto iface = rig.engine.makeParameterInterface(0, nullptr);
    rig.block();
    rig.engine.queueParameterChange(1, 0.3, 0.0);
    rig.block();
    rig.block();
    EXPECT_EQ(iface->getParameterValue(1), 0.3);
}

TEST(ParameterInterfaces, PresetNoticesAndPostsReachTheHandler)
{
    Rig rig(1);
    RecordingHandler handler;
    auto iface = rig.engine.makeParameterInterface(0, &handler);
    rig.block();
    handler.deliver();
    handler.received.clear();
    rig.patcher->onApplyPreset = [](ScriptedPatcher& self, MillisecondsTime t) { self.setParameterValue(0, 0.9, t); };
    ASSERT_TRUE(rig.engine.applyPreset(std::make_unique<PatcherState>()));
    rig.engine.postTempo(100);
    handler.deliver();
    EXPECT_EQ(handler.received, (std::vector<std::string>{"preset 3 t=10.6667", "param 0 0.9 t=10.6667",
                                                          "preset 4 t=10.6667", "tempo 100 t=10.6667"}));
}

// --- synchronous and trigger interfaces ------------------------------------------------

TEST(ParameterInterfaces, SynchronousInterfaceDeliversAtOnceWithoutRepeatingItsOwnValue)
{
    Rig rig(1);
    RecordingHandler handler;
    auto sync = rig.engine.makeParameterInterface(2, &handler);
    EXPECT_EQ(rig.engine.parameterInterfaces().size(), 1u); // listed at once
    rig.block();
    handler.received.clear();
    sync->setParameterValue(0, 0.5, 0.0); // late: raised to now
    rig.block();
    // The first change is news to the shadow; repeating the same value is an echo.
    sync->setParameterValue(0, 0.5, 0.0);
    rig.block();
    rig.engine.queueParameterChange(0, 0.6, 0.0);
    rig.block();
    EXPECT_EQ(only(handler.received, "param"), (std::vector<std::string>{"param 0 0.5 t=10.6667", "param 0 0.6 t=32"}));
    sync.reset();
    EXPECT_TRUE(rig.engine.parameterInterfaces().empty());
}

TEST(ParameterInterfaces, TriggerInterfaceDispatchesAtOnce)
{
    Rig rig(1);
    auto trigger = rig.engine.makeParameterInterface(3, nullptr);
    rig.block();
    trigger->setParameterValue(0, 0.8, 0.0);
    EXPECT_EQ(rig.patcher->values[0], 0.8);
    PatcherStateSharedPtr taken;
    trigger->insertEvent(PresetEvent(0.0, PresetType::Get, nullptr, [&](PatcherStateSharedPtr s) { taken = s; }));
    EXPECT_NE(taken, nullptr);
}

// --- clients coming and going while blocks run ------------------------------------------

namespace {

// Reports a new value of parameter 0 in every block (1, 2, 3...) and
// publishes the last one it reported.
class CountingPatcher : public testsupport::SchedulingPatcher {
public:
    CountingPatcher() : SchedulingPatcher(0) { values.assign(2, 0.0); }
    std::atomic<long> reported{0};
    void process(const SampleValue* const* in, Index numIn, SampleValue* const* out, Index numOut,
                 Index frames) override
    {
        SchedulingPatcher::process(in, numIn, out, numOut, frames);
        const long next = reported.load() + 1;
        setParameterValue(0, static_cast<double>(next), 0.0);
        reported.store(next);
    }
};

// Runs blocks on a thread of its own until destroyed.
class AudioThread {
public:
    AudioThread(Engine& engine, Index frames) : engine_(engine), frames_(frames), thread_([this] { run(); }) {}
    ~AudioThread()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void run()
    {
        AudioBlock out(2, frames_);
        while (!stop_.load())
            engine_.process(nullptr, 0, out.outputs(), 2, frames_);
    }
    Engine& engine_;
    Index frames_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

// Three client threads set their own parameters while blocks run and the
// handler is served on a fourth thread. Once the clients are done the blocks
// stop; the first block after that takes in whatever is still queued, and
// the twelve after it span more than one flush interval (1.33 ms each), so
// every report is flushed and delivered before the values are checked.
TEST(ParameterInterfaces, ClientsOnSeveralThreadsAgainstRunningBlocks)
{
    Rig rig(4, 48000, 64);
    RecordingHandler handler;
    auto iface = rig.engine.makeParameterInterface(1, &handler);
    {
        AudioThread audio(rig.engine, 64);
        std::atomic<int> running{3};
        std::vector<std::thread> clients;
        for (int c = 0; c < 3; ++c)
            clients.emplace_back([&, c] {
                for (int i = 0; i < 300; ++i) {
                    iface->setParameterValue(c, i, 0.0);
                    (void)iface->getParameterValue(3);
                }
                running.fetch_sub(1);
            });
        while (running.load() > 0)
            handler.deliver();
        for (auto& t : clients)
            t.join();
    }
    for (int i = 0; i < 13; ++i)
        rig.block();
    handler.deliver();
    using Peer = TestPeer<ParameterInterfaceAsyncImpl<AtomicShadowValue>>;
    ASSERT_TRUE(Peer::nothingWaiting(Peer::of(*iface)));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(iface->getParameterValue(c), 299.0) << c;
        EXPECT_EQ(rig.patcher->values[static_cast<std::size_t>(c)], 299.0) << c;
    }
}

namespace {

std::atomic<int> callsAfterClose{0};

// An editor that owns its interface and closes it in its destructor. Its
// plain fields are read by the audio thread's wake-up call and written after
// the interface is gone, so a call that outlived the removal shows up as a
// data race (or a use after free) under the thread sanitizer.
class ClosingEditor : public EventHandler {
public:
    ClosingEditor(Engine& engine, int type) : iface(engine.makeParameterInterface(type, this)) {}
    ~ClosingEditor() override
    {
        iface.reset();
        closed = true;
        wakeCount = -1;
    }
    void onEventsPending() override
    {
        if (closed)
            callsAfterClose.fetch_add(1);
        ++wakeCount;
        woken.store(true);
    }

    // Set before the interface is made: the audio thread may call at once.
    bool closed = false;
    int wakeCount = 0;
    std::atomic<bool> woken{false};
    std::unique_ptr<ParameterEventInterface> iface;
};

} // namespace

TEST(ParameterInterfaces, ClosingAnEditorDuringPlaybackWaitsForItsWakeUpCall)
{
    Engine engine;
    auto* patcher = new CountingPatcher();
    engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher));
    // 1024 frames at 48 kHz: every block flushes and wakes the handler.
    ASSERT_TRUE(engine.prepareToProcess(48000, 1024));
    callsAfterClose = 0;
    {
        AudioThread audio(engine, 1024);
        for (int i = 0; i < 60; ++i) {
            auto* editor = new ClosingEditor(engine, i % 2);
            while (!editor->woken.load())
                std::this_thread::yield();
            delete editor;
        }
    }
    EXPECT_EQ(callsAfterClose.load(), 0);
}

namespace {

void waitFor(const std::atomic<bool>& flag)
{
    while (!flag.load())
        std::this_thread::yield();
}

// Stays inside its wake-up call until released.
class BlockingHandler : public EventHandler {
public:
    void onEventsPending() override
    {
        inCall = true;
        waitFor(release);
        callEnded = true;
    }
    std::atomic<bool> inCall{false};
    std::atomic<bool> release{false};
    std::atomic<bool> callEnded{false};
};

// Removes a client's interface on another thread while the audio thread is
// inside the handler's wake-up call, and answers whether the call had ended
// when the removal returned.
template <typename Shadow>
bool wakeUpCallHadEndedWhenTheRemovalReturned(int type)
{
    using Peer = TestPeer<ParameterInterfaceAsyncImpl<Shadow>>;
    Rig rig(1, 48000, 1024);
    BlockingHandler handler;
    auto iface = rig.engine.makeParameterInterface(type, &handler);
    // The engine keeps the implementation after the handle has gone.
    auto& impl = Peer::of(*iface);
    rig.engine.queueParameterChange(0, 0.5, 0.0);
    std::thread audio([&] { rig.block(); }); // the first flush sends the change and wakes the handler
    waitFor(handler.inCall);
    std::atomic<bool> endedWhenRemoved{false};
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        iface.reset();
        endedWhenRemoved = handler.callEnded.load();
        removed = true;
    });
    // The call ends once the removal is seen waiting for it, or once the
    // removal has returned without waiting.
    while (Peer::removalWaitTurns(impl) == 0 && !removed.load())
        std::this_thread::yield();
    handler.release = true;
    remover.join();
    audio.join();
    return endedWhenRemoved.load();
}

} // namespace

TEST(ParameterInterfaces, RemovingAnInterfaceWaitsForTheWakeUpCallInProgress)
{
    EXPECT_TRUE(wakeUpCallHadEndedWhenTheRemovalReturned<ShadowValue>(0));
    EXPECT_TRUE(wakeUpCallHadEndedWhenTheRemovalReturned<AtomicShadowValue>(1));
}

TEST(ParameterInterfaces, AHandlerThatClosesItsInterfaceFromItsWakeUpCallIsNotWaitedFor)
{
    Rig rig(1, 48000, 1024);
    struct SelfClosing : EventHandler {
        std::unique_ptr<ParameterEventInterface> iface;
        int wakes = 0;
        void onEventsPending() override
        {
            ++wakes;
            iface.reset();
        }
    } handler;
    handler.iface = rig.engine.makeParameterInterface(0, &handler);
    rig.block();
    rig.patcher->setParameterValue(0, 0.5, 0.0);
    rig.block(); // wakes the handler, which removes its interface
    rig.patcher->setParameterValue(0, 0.25, 0.0);
    rig.block();
    EXPECT_EQ(handler.wakes, 1);
    EXPECT_EQ(handler.iface, nullptr);
    EXPECT_TRUE(rig.engine.parameterInterfaces().empty());
}

TEST(ParameterInterfaces, AnInterfaceMadeWhileBlocksRunStartsFromTheReportedValues)
{
    Engine engine;
    auto* patcher = new CountingPatcher();
    engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher));
    ASSERT_TRUE(engine.prepareToProcess(48000, 64));
    AudioThread audio(engine, 64);
    for (int i = 0; i < 200; ++i) {
        const double before = static_cast<double>(patcher->reported.load());
        RecordingHandler handler;
        auto iface = engine.makeParameterInterface(i % 2, i % 4 < 2 ? &handler : nullptr);
        const double initial = iface->getParameterValue(0);
        const double after = static_cast<double>(patcher->reported.load());
        // Some value the patch reported while the interface was being made
        // (the patcher reports a value before it counts it).
        EXPECT_GE(initial, before);
        EXPECT_LE(initial, after + 1);
        EXPECT_EQ(iface->getParameterValue(1), 0.0);
        EXPECT_EQ(iface->getNumParameters(), 2);
    }
}

// A client of the multi-producer kind may read its values on its own thread
// while the message thread installs a patcher with another number of
// parameters; the reader never sees the copy half-replaced or freed.
TEST(ParameterInterfaces, AClientThreadReadsItsValuesWhilePatchersWithOtherParameterCountsAreInstalled)
{
    Rig rig(2);
    auto iface = rig.engine.makeParameterInterface(1, nullptr);
    rig.block();
    std::atomic<bool> stop{false};
    std::thread client([&] {
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
            EXPECT_EQ(iface->getParameterValue(i % 5), 0.0);
    });
    for (int i = 0; i < 20; ++i) {
        rig.engine.installPatcher(std::make_unique<ScriptedPatcher>(i % 2 == 0 ? 5 : 1));
        rig.block();
    }
    stop = true;
    client.join();
    EXPECT_EQ(iface->getNumParameters(), 1); // the last one installed
}

} // namespace parameter_interface_test
