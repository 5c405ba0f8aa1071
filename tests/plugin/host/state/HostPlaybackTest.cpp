// Audio as a host plays it, through the bundle's VST3 entry points: an audio
// thread of the host's runs noise through the plug-in block by block in real
// time while the host's other thread saves (getState) and loads (setState,
// then the controller's setComponentState) every few milliseconds, as
// autosaves, undo points and preset choices do. No block may come out as
// exact silence, and the audio thread may make no heap call inside `process`,
// from a new audio thread's very first block on, whatever the host does
// first. And every block size a host may announce, down to one sample, gives
// sound.
//
// The bundle comes from the environment variable VRB_VST3_BUNDLE.

#include "BundleTest.h"
#include "HeapCalls.h"
#include "ThreadHold.h"
#include "Vst3Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace host_playback_test {
namespace {

using vst3host::Vst3Session;

// A host context that notes which thread of the plug-in's calls it back to
// restart: the plug-in's message thread.
class HostNotingRestarts : public vst3host::HostContext
{
public:
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override
    {
        restartingThread.store(threadhold::currentThread());
        return HostContext::restartComponent(flags);
    }

    std::atomic<pid_t> restartingThread{-1};
};

class HostPlayback : public vst3host::BundleTest
{
protected:
    std::unique_ptr<Vst3Session> session(int maxBlock) { return BundleTest::session(host, maxBlock); }

    HostNotingRestarts host;
};

// Noise at -12 dBFS peak, the same on both channels (xorshift32).
class Noise
{
public:
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return 0.25f * (static_cast<float>(state) / 2147483648.0f - 1.0f);
    }

private:
    std::uint32_t state = 0x2545f491u;
};

// What the audio thread met.
struct Playback
{
    long blocks = 0;
    long silentBlocks = 0; // after the warm-up, with noise in
    long heapCalls = 0;    // inside process, after the warm-up
    long firstSilentBlock = -1;
    // Silent blocks within a second after the audio thread stayed away
    // longer than hostStoppedMs: the plug-in then takes the host for one
    // that stopped processing, and a save or load made meanwhile holds the
    // patch itself; a block that comes while it still holds it (the saving
    // thread kept from a core) is silent by design. Not counted above.
    long silentAfterAbsence = 0;
    long absences = 0; // stays away longer than hostStoppedMs
    double longestAbsenceMs = 0.0;
    long periodsDropped = 0; // periods the thread woke too late for
};

std::ostream& operator<<(std::ostream& os, const Playback& p)
{
    return os << p.blocks << " blocks, the first silent at block " << p.firstSilentBlock
              << "; the audio thread stayed away " << p.absences
              << " times longer than the plug-in waits for a block (the longest " << p.longestAbsenceMs << " ms), "
              << p.silentAfterAbsence << " silent blocks right after, " << p.periodsDropped
              << " periods dropped as late";
}

// How long the plug-in waits for a host's next block before it takes the
// host for one that stopped processing: 200 ms and four block periods.
double hostStoppedMs(int frames) { return 200.0 + 4.0 * 1000.0 * frames / Vst3Session::sampleRate; }

// Plays `seconds` of noise through `s` in blocks of `frames` on a thread of
// its own, one block per block period, with the host's automation: Decay
// moves every block, Sphere switches every quarter of a second. The first
// `warmUpSeconds` are not counted. `whilePlaying` runs on the calling thread
// meanwhile and is told when to stop. After each block that `awayAfter`
// names (its index, and a time in ms) the thread stays away that long, as a
// host's that stopped processing for a moment.
//
// Like a host's audio device, the thread does not make up for periods it
// woke too late for (a busy machine kept it from a core): more than four
// periods late, it drops them and goes on from the present, where a burst of
// blocks run back to back would turn any short hold into hundreds of blocks.
template <typename WhilePlaying>
Playback play(Vst3Session& s, int frames, double seconds, double warmUpSeconds, WhilePlaying&& whilePlaying,
              std::vector<std::pair<long, int>> awayAfter = {})
{
    using Clock = std::chrono::steady_clock;
    Playback result;
    std::atomic<bool> done{false};
    const Steinberg::Vst::ParamID decay = s.idOf("Decay");
    const Steinberg::Vst::ParamID sphere = s.idOf("Sphere");
    const long sphereEvery = static_cast<long>(0.25 * Vst3Session::sampleRate / frames);
    const auto stoppedAfter = std::chrono::duration<double, std::milli>(hostStoppedMs(frames));
    std::thread audio([&] {
        std::vector<float> in[2], out[2];
        for (int c = 0; c < 2; ++c) {
            in[c].assign(static_cast<std::size_t>(frames), 0.0f);
            out[c].assign(static_cast<std::size_t>(frames), 0.0f);
        }
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        vst3host::StereoBlock block(inputs, outputs, frames, false);
        Noise noise;
        const long total = static_cast<long>(seconds * Vst3Session::sampleRate / frames);
        const long warmUp = static_cast<long>(warmUpSeconds * Vst3Session::sampleRate / frames);
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(frames / Vst3Session::sampleRate));
        auto next = Clock::now();
        Clock::time_point previousStart{};
        Clock::time_point lastAbsenceEnd{};
        for (long b = 0; b < total; ++b) {
            for (int i = 0; i < frames; ++i)
                in[0][static_cast<std::size_t>(i)] = in[1][static_cast<std::size_t>(i)] = noise.next();
            // The host's own changes are made before the count starts.
            const double decayValue = 0.2 + 0.6 * static_cast<double>(b % 100) / 100.0;
            vst3host::ParameterChanges automation(
                b % sphereEvery == 0
                    ? std::vector<std::pair<Steinberg::Vst::ParamID, double>>{{decay, decayValue},
                                                                              {sphere, (b / sphereEvery) % 2}}
                    : std::vector<std::pair<Steinberg::Vst::ParamID, double>>{{decay, decayValue}});
            block.data.inputParameterChanges = &automation;
            const bool counted = b >= warmUp;
            const auto start = Clock::now();
            if (b > 0 && start - previousStart > stoppedAfter) {
                const double away = std::chrono::duration<double, std::milli>(start - previousStart).count();
                result.longestAbsenceMs = std::max(result.longestAbsenceMs, away);
                ++result.absences;
                lastAbsenceEnd = start;
            }
            previousStart = start;
            if (counted)
                heapcalls::start();
            s.audioProcessor().process(block.data);
            const long calls = heapcalls::stop();
            block.data.inputParameterChanges = nullptr;
            if (counted) {
                result.heapCalls += calls;
                bool silent = true;
                for (int c = 0; c < 2 && silent; ++c)
                    for (float v : out[c])
                        silent = silent && v == 0.0f;
                if (silent && start - lastAbsenceEnd < std::chrono::seconds(1))
                    ++result.silentAfterAbsence;
                else if (silent && result.silentBlocks++ == 0)
                    result.firstSilentBlock = b;
                ++result.blocks;
            }
            next += period;
            for (const auto& [after, ms] : awayAfter)
                if (after == b)
                    next += std::chrono::milliseconds(ms);
            const auto now = Clock::now();
            if (now - next > 4 * period) {
                result.periodsDropped += static_cast<long>((now - next) / period);
                next = now;
            }
            std::this_thread::sleep_until(next);
        }
        done = true;
    });
    whilePlaying(done);
    audio.join();
    return result;
}

struct SaveLoadCase
{
    int frames;
    bool loads; // saves and loads, or saves only
};

class HostSavesWhilePlaying : public HostPlayback, public ::testing::WithParamInterface<SaveLoadCase>
{};

// Two states to load in turn, which choose different Spheres and Decays;
// the session is left in the first.
std::pair<std::vector<char>, std::vector<char>> twoStates(Vst3Session& s, int frames)
{
    s.process(frames, {{"Sphere", 1.0}, {"Decay", 0.2}});
    auto second = s.save();
    s.process(frames, {{"Sphere", 0.0}, {"Decay", 0.5}});
    return {s.save(), std::move(second)};
}

// The host's other thread saves (and loads one of the two states) every
// 3 ms while audio plays with the host's automation.
TEST_P(HostSavesWhilePlaying, NoBlockIsSilencedAndTheAudioThreadMakesNoHeapCall)
{
    const SaveLoadCase c = GetParam();
    auto s = session(c.frames);
    ASSERT_TRUE(s);
    const auto [stateA, stateB] = twoStates(*s, c.frames);

    long saves = 0;
    long loads = 0;
    // One second of warm-up (the reverb fills, both Spheres' settings are
    // recalled once), then three counted.
    const Playback p = play(*s, c.frames, 4.0, 1.0, [&](const std::atomic<bool>& done) {
        while (!done.load()) {
            const auto saved = s->save();
            EXPECT_GT(saved.size(), 1u);
            ++saves;
            if (c.loads) {
                s->load(saves % 2 == 0 ? stateA : stateB);
                ++loads;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    EXPECT_GT(saves, 100);
    EXPECT_EQ(p.silentBlocks, 0) << "of " << p << ", during " << saves << " saves and " << loads << " loads";
    EXPECT_EQ(p.heapCalls, 0) << "heap calls in " << p;
}

// A host's audio thread that stays away longer than the plug-in waits for a
// block (a host that stops processing for a moment, then plays on), four
// times for 0.4 to 0.8 s, while the host saves (and loads) every 3 ms: the
// saves and loads made meanwhile are done without a block, and when the
// blocks come back they sound and make no heap call. The pauses differ in
// length so that one of them leaves about as many loads behind as the
// patch's ramps have room for (a pause of 0.6 s made the first block after
// it grow a ramp's queue when each load left a ramp segment behind).
TEST_P(HostSavesWhilePlaying, BlocksThatComeBackAfterAHostsPauseSoundAndMakeNoHeapCall)
{
    const SaveLoadCase c = GetParam();
    auto s = session(c.frames);
    ASSERT_TRUE(s);
    const auto [stateA, stateB] = twoStates(*s, c.frames);

    const auto blockAt = [&](double seconds) {
        return static_cast<long>(seconds * Vst3Session::sampleRate / c.frames);
    };
    long saves = 0;
    const Playback p = play(*s, c.frames, 5.0, 1.0,
                            [&](const std::atomic<bool>& done) {
                                while (!done.load()) {
                                    EXPECT_GT(s->save().size(), 1u);
                                    if (c.loads)
                                        s->load(++saves % 2 == 0 ? stateA : stateB);
                                    else
                                        ++saves;
                                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                                }
                            },
                            {{blockAt(1.2), 400}, {blockAt(2.0), 550}, {blockAt(2.8), 650}, {blockAt(3.6), 800}});
    EXPECT_GE(p.absences, 4) << p;
    EXPECT_EQ(p.silentBlocks, 0) << "of " << p;
    EXPECT_EQ(p.heapCalls, 0) << "heap calls in " << p;
}

std::string caseName(const ::testing::TestParamInfo<SaveLoadCase>& c)
{
    return std::to_string(c.param.frames) + (c.param.loads ? "_saves_and_loads" : "_saves");
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, HostSavesWhilePlaying,
                         ::testing::Values(SaveLoadCase{64, false}, SaveLoadCase{64, true}, SaveLoadCase{512, false},
                                           SaveLoadCase{512, true}),
                         caseName);

// The plug-in's message thread (JUCE's own while no window is open) takes
// what the audio thread leaves for the host; a busy machine may give it no
// core for seconds while audio plays on. Here it is held for five seconds on
// purpose, with the host's automation in every block (each a change of the
// preset to report, and a value to send back every 15 ms) and the host
// saving (and loading) meanwhile: no block may be silenced and the audio
// thread may make no heap call, then or when the thread catches up.
TEST_P(HostSavesWhilePlaying, NoHeapCallWhileThePluginsMessageThreadIsHeld)
{
    const SaveLoadCase c = GetParam();
    auto s = session(c.frames);
    ASSERT_TRUE(s);
    const auto [stateA, stateB] = twoStates(*s, c.frames);
    // A load has the plug-in call the host back from its message thread.
    host.restartingThread = -1;
    s->load(stateA);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (host.restartingThread.load() < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const pid_t messageThread = host.restartingThread.load();
    ASSERT_GT(messageThread, 0) << "the plug-in never asked the host to restart after a load";
    ASSERT_NE(messageThread, threadhold::currentThread()) << "the plug-in's messages run on the host's thread";

    std::atomic<bool> held{false};
    long saves = 0;
    const Playback p = play(*s, c.frames, 7.0, 1.0, [&](const std::atomic<bool>& done) {
        const auto saveOrLoad = [&] {
            EXPECT_GT(s->save().size(), 1u);
            if (c.loads)
                s->load(++saves % 2 == 0 ? stateA : stateB);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        };
        const auto until = [&](double seconds) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (!done.load() && std::chrono::steady_clock::now() < end)
                saveOrLoad();
        };
        until(1.2);
        // Held and released from a thread of its own: a save or load here
        // may wait for the held thread (for a lock it holds) until then.
        std::thread holder([&] {
            const threadhold::Hold hold(messageThread);
            held = hold.holding();
            std::this_thread::sleep_for(std::chrono::seconds(5));
        });
        while (!done.load())
            saveOrLoad();
        holder.join();
    });
    EXPECT_TRUE(held.load()) << "the plug-in's message thread could not be held";
    EXPECT_EQ(p.silentBlocks, 0) << "of " << p;
    EXPECT_EQ(p.heapCalls, 0) << "heap calls in " << p;
}

// What the host does first while a new audio thread plays its first blocks.
enum class FirstAction {
    nothing,
    editFromTheHostsThread, // the controller's setParamNormalized, on the test's thread
    automationInTheBlock,   // Decay and Sphere in the first block's input changes
    heldValueSentBack,      // Sphere at 0.3 in the first block: Sphere 0 goes back in its output changes
    load,                   // setState and setComponentState on the test's thread
    save,                   // getState on the test's thread
    editWithThePageOpen,    // the editor's view made before the first block, then an edit as above
};

struct FirstActionCase
{
    const char* name;
    FirstAction action;
};

void PrintTo(const FirstActionCase& c, std::ostream* os) { *os << c.name; }

class FirstBlocksOfANewAudioThread : public HostPlayback, public ::testing::WithParamInterface<FirstActionCase>
{};

// Every host starts an audio thread of its own, and may start another later
// (a new device, a new buffer size); what the plug-in does first on it must
// not reach the heap: no allocation the thread's first use of something
// makes (thread-local storage of a module opened with dlopen, a queue's slot
// for a new producer thread). Each case plays on a new thread and a new
// instance, counting from that thread's first process call: blocks in real
// time while the host's first action happens, and 20 blocks after it.
//
// What it cannot see: a thread_local added to the module. The patched
// client's one thread_local makes the module STATIC_TLS, and glibc then
// places all of the module's thread-local storage in the static block every
// thread gets when it starts, so a new one costs no heap call here either,
// and these cases pass. That is sound at run time; the rule stays that the
// module has no storage of the default model, which BundleModule (in
// ModuleThreadStorageTest.cpp) reads from the module itself.
TEST_P(FirstBlocksOfANewAudioThread, MakeNoHeapCallWhateverTheHostDoesFirst)
{
    const FirstActionCase c = GetParam();
    constexpr int frames = 512;
    auto s = session(frames);
    ASSERT_TRUE(s);

    // A state of other values than the instance's, saved by another instance.
    std::vector<char> state;
    if (c.action == FirstAction::load) {
        auto other = session(frames);
        ASSERT_TRUE(other);
        other->process(frames, {{"Decay", 0.2}, {"Sphere", 1.0}});
        state = other->save();
    }

    const Steinberg::Vst::ParamID sphere = s->idOf("Sphere");
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> firstChanges;
    if (c.action == FirstAction::automationInTheBlock)
        firstChanges = {{s->idOf("Decay"), 0.7}, {sphere, 1.0}};
    if (c.action == FirstAction::heldValueSentBack)
        firstChanges = {{sphere, 0.3}};
    vst3host::ParameterChanges inFirstBlock(firstChanges);
    vst3host::OutputParameterChanges sentBack;

    // The page's view, as a host makes it when the user opens the window: the
    // editor and its own parameter interface, which the audio thread feeds.
    Steinberg::IPlugView* view = nullptr;
    if (c.action == FirstAction::editWithThePageOpen) {
        view = s->controller().createView(Steinberg::Vst::ViewType::kEditor);
        ASSERT_NE(view, nullptr);
    }

    std::atomic<long> blocks{0};
    std::atomic<bool> stop{false};
    long heapCalls = 0;
    double sphereSentBackFirst = -1.0;
    std::thread audio([&] {
        std::vector<float> in[2], out[2];
        for (int ch = 0; ch < 2; ++ch) {
            in[ch].assign(frames, 0.0f);
            out[ch].assign(frames, 0.0f);
        }
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        vst3host::StereoBlock block(inputs, outputs, frames, false);
        block.data.outputParameterChanges = &sentBack;
        Noise noise;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(frames / Vst3Session::sampleRate));
        auto next = std::chrono::steady_clock::now();
        for (long b = 0; !stop.load(); ++b) {
            for (int i = 0; i < frames; ++i)
                in[0][static_cast<std::size_t>(i)] = in[1][static_cast<std::size_t>(i)] = noise.next();
            block.data.inputParameterChanges = b == 0 ? &inFirstBlock : nullptr;
            sentBack.clear();
            heapcalls::start();
            s->audioProcessor().process(block.data);
            heapCalls += heapcalls::stop();
            if (b == 0)
                sphereSentBackFirst = sentBack.lastValueOf(sphere, -1.0);
            blocks.store(b + 1);
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    // Generous: the blocks keep real time.
    const auto waitForBlocks = [&](long count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (blocks.load() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return blocks.load() >= count;
    };
    EXPECT_TRUE(waitForBlocks(2));
    switch (c.action) {
    case FirstAction::editFromTheHostsThread:
    case FirstAction::editWithThePageOpen:
        s->edit("Decay", 0.7);
        break;
    case FirstAction::load:
        s->load(state);
        break;
    case FirstAction::save:
        EXPECT_GT(s->save().size(), 1u);
        break;
    case FirstAction::nothing:
    case FirstAction::automationInTheBlock:
    case FirstAction::heldValueSentBack:
        break;
    }
    EXPECT_TRUE(waitForBlocks(blocks.load() + 20));
    stop = true;
    audio.join();
    if (view != nullptr)
        view->release();

    EXPECT_EQ(heapCalls, 0) << "heap calls in " << blocks.load() << " blocks";
    if (c.action == FirstAction::heldValueSentBack) {
        EXPECT_EQ(sphereSentBackFirst, 0.0) << "the first block did not send Sphere's position back";
    }
    if (c.action == FirstAction::load) {
        EXPECT_NEAR(s->shown("Decay"), 0.2, 1e-7) << "the load did not land";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, FirstBlocksOfANewAudioThread,
    ::testing::Values(FirstActionCase{"nothing", FirstAction::nothing},
                      FirstActionCase{"an_edit_from_the_hosts_thread", FirstAction::editFromTheHostsThread},
                      FirstActionCase{"automation_in_the_block", FirstAction::automationInTheBlock},
                      FirstActionCase{"a_held_value_sent_back", FirstAction::heldValueSentBack},
                      FirstActionCase{"a_load", FirstAction::load}, FirstActionCase{"a_save", FirstAction::save},
                      FirstActionCase{"an_edit_with_the_page_open", FirstAction::editWithThePageOpen}),
    [](const ::testing::TestParamInfo<FirstActionCase>& c) { return std::string(c.param.name); });

// The counter sees the bundle's heap calls: a save builds its text on the
// heap.
TEST_F(HostPlayback, TheHeapCounterSeesTheBundlesCalls)
{
    auto s = session(512);
    ASSERT_TRUE(s);
    s->process(512);
    heapcalls::start();
    const auto saved = s->save();
    const long calls = heapcalls::stop();
    EXPECT_GT(saved.size(), 1u);
    EXPECT_GT(calls, 10);
}

class EveryBlockSize : public HostPlayback, public ::testing::WithParamInterface<int>
{};

// A host that announces (and sends) blocks of this size hears the reverb: a
// quarter of a second of noise in, and what comes out in its second half,
// which lies wholly after the reported latency, is finite and far from
// silent.
TEST_P(EveryBlockSize, SoundsAndStaysFinite)
{
    const int frames = GetParam();
    auto s = session(frames);
    ASSERT_TRUE(s);
    Noise noise;
    double sum = 0.0;
    long samples = 0;
    bool finite = true;
    const long total = static_cast<long>(0.25 * Vst3Session::sampleRate);
    ASSERT_LT(static_cast<long>(s->audioProcessor().getLatencySamples()), total / 2);
    std::vector<float> input(static_cast<std::size_t>(frames));
    for (long t = 0; t < total; t += frames) {
        for (float& v : input)
            v = noise.next();
        const auto [left, right] = s->process(frames, {}, input);
        for (std::size_t i = 0; i < left.size(); ++i) {
            finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
            if (t + static_cast<long>(i) >= total / 2) {
                sum += static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
                samples += 2;
            }
        }
    }
    EXPECT_TRUE(finite);
    const double rmsDb = 10.0 * std::log10(sum / static_cast<double>(std::max(samples, 1L)) + 1e-30);
    EXPECT_GT(rmsDb, -60.0) << "blocks of " << frames << ": the output's RMS is " << rmsDb << " dBFS";
}

INSTANTIATE_TEST_SUITE_P(OneTo16AndOdd, EveryBlockSize,
                         ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 31, 33, 127, 441,
                                           1023));

} // namespace
} // namespace host_playback_test
