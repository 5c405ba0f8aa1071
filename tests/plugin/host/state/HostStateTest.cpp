// The plug-in's state as hosts see it, through the bundle's VST3 entry points:
// what a host or its controller set is what the saved state holds, whether or
// not an audio block ran since; a load wins over every edit made before it;
// the reverb reports a tail that covers what it renders, and the latency of
// a rate and block size as soon as the host announces them.
//
// The bundle comes from the environment variable VRB_VST3_BUNDLE.

#include "BundleTest.h"
#include "Vst3Session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host_state_test {
namespace {

using vst3host::Vst3Session;

// A host's component handler that records the controller's edits in the
// order they come, "begin", "perform <value>", "end", for each parameter,
// from any thread.
class EditRecordingHost : public vst3host::HostContext
{
public:
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override
    {
        record(id, "begin");
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        record(id, "perform " + std::to_string(value));
        return HostContext::performEdit(id, value);
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override
    {
        record(id, "end");
        return Steinberg::kResultOk;
    }

    // The edits of the parameter recorded since the last call.
    std::vector<std::string> takeEditsOf(Steinberg::Vst::ParamID id)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> taken;
        std::swap(taken, edits[id]);
        return taken;
    }

private:
    void record(Steinberg::Vst::ParamID id, std::string edit)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        edits[id].push_back(std::move(edit));
    }

    std::mutex mutex;
    std::map<Steinberg::Vst::ParamID, std::vector<std::string>> edits;
};

// A host that, like Ardour 7.3, loads a state into the plug-in while holding
// a lock that its restartComponent takes again: a restart from inside the
// load, on the loading thread, would never return there. Here it is counted
// as a failure. (From another thread the lock would only wait for the load to
// end.) Restarts that say the parameter values changed are counted when they
// come later.
class Ardour73Host : public EditRecordingHost
{
public:
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override
    {
        if (loading.load() && loadingThread == std::this_thread::get_id())
            ++restartsInsideLoad;
        else if ((flags & Steinberg::Vst::kParamValuesChanged) != 0)
            ++valueRestarts;
        return Steinberg::kResultOk;
    }

    // The component's setState and the controller's setComponentState, as
    // the host's own load does.
    void load(Vst3Session& s, const std::vector<char>& state)
    {
        loadingThread = std::this_thread::get_id();
        loading = true;
        s.load(state);
        loading = false;
    }

    std::thread::id loadingThread;
    std::atomic<bool> loading{false};
    std::atomic<int> restartsInsideLoad{0};
    std::atomic<int> valueRestarts{0};
};

// Waits up to a minute for `done`, which the plug-in's own message thread
// brings about: only a thread that never does it runs that out, not a
// loaded machine.
template <typename Done>
bool soon(Done&& done)
{
    for (int i = 0; i < 6000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

class HostState : public vst3host::BundleTest
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(host.restartsInsideLoad.load(), 0) << "the plug-in called restartComponent inside a load";
    }

    std::unique_ptr<Vst3Session> session() { return BundleTest::session(host); }

    // The patch's value of a parameter (by its id in the patch) in a saved
    // state: the text before the NUL is JSON whose "prt" member holds the
    // patch's preset as JSON text.
    static double saved(const std::vector<char>& state, const std::string& key)
    {
        const std::string text(state.data());
        const auto patch = nlohmann::json::parse(nlohmann::json::parse(text).at("prt").get<std::string>());
        return patch.at(key).at("value").get<double>();
    }

    Ardour73Host host;
};

// Three host parameters of different kinds: a continuous one, the host's
// bypass and a two-position switch. `scale` turns a normalised value into
// the patch's value (Decay 0..100 %, Bypass 0..1, Sphere's choice 0..1).
struct Parameter
{
    const char* title;
    const char* key;
    double scale;
    double initial; // normalised
    double a, b, c; // three other normalised values, each unlike the one before
};
constexpr Parameter kParameters[] = {
    {"Decay", "Decay", 100.0, 0.5, 0.2, 0.7, 0.1},
    {"Bypass", "Bypass", 1.0, 0.0, 1.0, 0.0, 1.0},
    {"Sphere", "Sphere_Lite", 1.0, 0.0, 1.0, 0.0, 1.0},
};

constexpr int kBlocksAfterLoad = 4;

// JUCE's parameters carry normalised values as 32-bit floats: a value comes
// back within a float's rounding of 1.
constexpr double kFloatRounding = 1e-7;

// A flush hands changes over with no samples: the state saved next holds
// them, as it would after a block.
TEST_F(HostState, AParameterFlushReachesTheSavedState)
{
    for (const Parameter& p : kParameters) {
        SCOPED_TRACE(p.title);
        auto s = session();
        s->process(Vst3Session::maxBlock);
        s->flush({{p.title, p.a}});
        EXPECT_NEAR(saved(s->save(), p.key), p.a * p.scale, kFloatRounding * p.scale);
    }
}

// An edit of the host's controls with no audio running (the transport
// stopped, or before the user first plays) is saved, and a save and reload
// gives it back.
TEST_F(HostState, AnEditWithNoAudioRunningIsSavedAndComesBack)
{
    for (const Parameter& p : kParameters) {
        SCOPED_TRACE(p.title);
        auto s = session();
        s->edit(p.title, p.a);
        const auto state = s->save();
        EXPECT_NEAR(saved(state, p.key), p.a * p.scale, kFloatRounding * p.scale);

        s->edit(p.title, p.b);
        host.load(*s, state);
        EXPECT_NEAR(s->shown(p.title), p.a, kFloatRounding);
        for (int b = 0; b < kBlocksAfterLoad; ++b)
            s->process(Vst3Session::maxBlock);
        EXPECT_NEAR(saved(s->save(), p.key), p.a * p.scale, kFloatRounding * p.scale);
        EXPECT_NEAR(s->shown(p.title), p.a, kFloatRounding);
    }
}

// An edit made before a load never lands after it: not in the state, not in
// what the controller shows.
TEST_F(HostState, ALoadWinsOverAnEditMadeJustBeforeIt)
{
    for (const Parameter& p : kParameters) {
        SCOPED_TRACE(p.title);
        auto s = session();
        s->process(Vst3Session::maxBlock);
        const auto before = s->save();
        s->edit(p.title, p.a);
        host.load(*s, before);
        for (int b = 0; b < kBlocksAfterLoad; ++b)
            s->process(Vst3Session::maxBlock);
        EXPECT_NEAR(saved(s->save(), p.key), p.initial * p.scale, kFloatRounding * p.scale);
        EXPECT_NEAR(s->shown(p.title), p.initial, kFloatRounding);
    }
}

// The order a validator uses: a value applied by blocks, an edit with no
// block, a save, another edit, the load.
TEST_F(HostState, TheSavedEditComesBackAfterLaterEditsAndBlocks)
{
    for (const Parameter& p : kParameters) {
        SCOPED_TRACE(p.title);
        auto s = session();
        for (int b = 0; b < kBlocksAfterLoad; ++b)
            s->process(Vst3Session::maxBlock, {{p.title, p.a}});
        s->edit(p.title, p.b);
        const auto state = s->save();
        s->edit(p.title, p.c);
        host.load(*s, state);
        for (int b = 0; b < kBlocksAfterLoad; ++b)
            s->process(Vst3Session::maxBlock);
        EXPECT_NEAR(saved(s->save(), p.key), p.b * p.scale, kFloatRounding * p.scale);
        EXPECT_NEAR(s->shown(p.title), p.b, kFloatRounding);
    }
}

// A host that sets a switch between its positions (a host's generic slider,
// a fuzzing validator) soon reads back the position the patch takes, and the
// state holds it, with or without audio running: Sphere's two choices at
// 0.3 and 0.8, and Bypass, which any value above 0 switches on.
TEST_F(HostState, AValueBetweenTheStepsComesBackAsThePositionTheStateHolds)
{
    struct Case
    {
        const char* title;
        const char* key;
        double set, held; // normalised
    };
    for (const Case& c : {Case{"Sphere", "Sphere_Lite", 0.3, 0.0}, Case{"Sphere", "Sphere_Lite", 0.8, 1.0},
                          Case{"Bypass", "Bypass", 0.3, 1.0}}) {
        for (const bool blocks : {false, true}) {
            SCOPED_TRACE(std::string(c.title) + " set to " + std::to_string(c.set) +
                         (blocks ? ", blocks running" : ", no blocks"));
            auto s = session();
            if (blocks)
                s->process(Vst3Session::maxBlock, {{c.title, c.set}});
            else
                s->edit(c.title, c.set);
            EXPECT_TRUE(soon([&] {
                if (blocks)
                    s->process(Vst3Session::maxBlock);
                return s->shown(c.title) == c.held;
            })) << "the host still reads "
                << s->shown(c.title);
            const auto state = s->save();
            EXPECT_EQ(saved(state, c.key), c.held);

            auto reloaded = session();
            host.load(*reloaded, state);
            EXPECT_EQ(reloaded->shown(c.title), c.held);
        }
    }
}

// The position a switch holds for a value between its steps, as the host
// sets it: Sphere's two choices at 0.3 and 0.8, Bypass at 0.3.
struct HeldCase
{
    const char* title;
    double set, held; // normalised
};
constexpr HeldCase kHeldCases[] = {{"Sphere", 0.3, 0.0}, {"Sphere", 0.8, 1.0}, {"Bypass", 0.3, 1.0}};

// With no audio running, the host that sets a switch between its positions
// through the controller is told at once of the position held, as an edit of
// the user's inside a gesture, so that what it shows, records and saves is
// that position.
TEST_F(HostState, TheHostIsToldThePositionHeldAsAnEditInsideAGesture)
{
    for (const HeldCase& c : kHeldCases) {
        SCOPED_TRACE(std::string(c.title) + " set to " + std::to_string(c.set));
        auto s = session();
        const auto id = s->idOf(c.title);
        host.takeEditsOf(id);
        s->edit(c.title, c.set);
        const auto edits = host.takeEditsOf(id);
        const std::vector<std::string> expected{"begin", "perform " + std::to_string(c.held), "end"};
        EXPECT_EQ(edits, expected);
    }
}

// During playback, the block that brings a switch a value between its
// positions sends the position held back with its output parameter changes.
TEST_F(HostState, TheBlockSendsThePositionHeldBackToTheHost)
{
    for (const HeldCase& c : kHeldCases) {
        SCOPED_TRACE(std::string(c.title) + " set to " + std::to_string(c.set));
        auto s = session();
        s->process(Vst3Session::maxBlock);
        s->process(Vst3Session::maxBlock, {{c.title, c.set}});
        EXPECT_EQ(s->sentBack().valuesOf(s->idOf(c.title)), std::vector<double>{c.held});
    }
}

// A value a continuous parameter takes as the host gave it comes back to the
// host as no edit: not with no audio running, not in the block's output
// parameter changes. Values that a float does not hold exactly (the host's
// are doubles, the parameters' floats) would otherwise come back as a move
// of the user's, which a host writing automation records.
TEST_F(HostState, AValueTakenAsGivenIsNeverSentBack)
{
    const char* continuous[] = {"Decay", "Amount", "Azimuth", "Elevation", "Width", "Volume"};
    for (const double value : {0.123456789, 1.0 / 3.0, 0.7}) {
        SCOPED_TRACE("set to " + std::to_string(value));
        auto s = session();
        for (const char* title : continuous) {
            host.takeEditsOf(s->idOf(title));
            s->edit(title, value);
            EXPECT_EQ(host.takeEditsOf(s->idOf(title)), std::vector<std::string>{}) << title << ", no audio running";
        }

        auto playing = session();
        Vst3Session::Changes changes;
        for (const char* title : continuous)
            changes.emplace_back(title, value);
        playing->process(Vst3Session::maxBlock);
        playing->process(Vst3Session::maxBlock, changes);
        for (const char* title : continuous)
            EXPECT_EQ(playing->sentBack().valuesOf(playing->idOf(title)), std::vector<double>{})
                << title << ", in the block";
    }
}

// A load never calls the host back from inside itself (Ardour 7.3 would
// freeze), and the host still hears that the values changed, and reads the
// loaded ones.
TEST_F(HostState, ALoadTellsTheHostOfTheNewValuesOnlyAfterItReturned)
{
    auto s = session();
    s->process(Vst3Session::maxBlock, {{"Decay", 0.2}, {"Sphere", 1.0}});
    const auto state = s->save();
    s->process(Vst3Session::maxBlock, {{"Decay", 0.7}, {"Sphere", 0.0}});
    const int before = host.valueRestarts.load();
    host.load(*s, state);
    EXPECT_EQ(host.restartsInsideLoad.load(), 0);
    EXPECT_TRUE(soon([&] { return host.valueRestarts.load() > before; }));
    EXPECT_NEAR(s->shown("Decay"), 0.2, kFloatRounding);
    EXPECT_EQ(s->shown("Sphere"), 1.0);
}

// A second of full-scale input, then silence: the reported tail must cover
// every output sample at or above -90 dBFS after the input's end, at the
// shortest and the longest Decay in both Spheres, and for the longest ring
// found: Decay at 100 % with Volume at +18 dB after a tone at 80 Hz.
TEST_F(HostState, TheReportedTailCoversTheRenderedTail)
{
    struct Case
    {
        double decay, sphere, volume; // normalised
        double toneHertz;             // 0: white noise
    };
    const float threshold = std::pow(10.0f, -90.0f / 20.0f);
    const int block = Vst3Session::maxBlock;
    const long rate = static_cast<long>(Vst3Session::sampleRate);
    for (const Case& c : {Case{0.0, 0.0, 0.5, 0.0}, Case{0.0, 1.0, 0.5, 0.0}, Case{1.0, 0.0, 0.5, 0.0},
                          Case{1.0, 1.0, 0.5, 0.0}, Case{1.0, 0.0, 1.0, 80.0}}) {
        SCOPED_TRACE("Decay " + std::to_string(c.decay * 100) + " %, Sphere " + std::to_string(c.sphere) + ", Volume " +
                     std::to_string(c.volume) + ", tone " + std::to_string(c.toneHertz) + " Hz");
        auto s = session();
        const long reported = static_cast<long>(s->tailSamples());
        ASSERT_GT(reported, 0);
        std::uint32_t noise = 22222;
        long t = 0;
        std::vector<float> input(static_cast<std::size_t>(block));
        for (; t < rate; t += block) {
            for (std::size_t i = 0; i < input.size(); ++i) {
                noise = noise * 1664525u + 1013904223u;
                const double phase = 2.0 * 3.141592653589793 * c.toneHertz *
                                     static_cast<double>(t + static_cast<long>(i)) / Vst3Session::sampleRate;
                input[i] = c.toneHertz > 0.0 ? static_cast<float>(std::sin(phase))
                                             : static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
            }
            if (t == 0)
                s->process(block, {{"Decay", c.decay}, {"Sphere", c.sphere}, {"Volume", c.volume}}, input);
            else
                s->process(block, {}, input);
        }
        // Until ten seconds of silence, or two seconds past the reported
        // tail, so that a tail outlasting it shows.
        const long end = t;
        long lastLoud = end;
        for (; t - lastLoud < 10 * rate && t - end < reported + 2 * rate; t += block) {
            const auto [left, right] = s->process(block);
            for (std::size_t i = 0; i < left.size(); ++i)
                if (std::abs(left[i]) >= threshold || std::abs(right[i]) >= threshold)
                    lastLoud = t + static_cast<long>(i);
        }
        EXPECT_GT(lastLoud - end, rate / 2) << "the reverb rang for less than half a second";
        EXPECT_LT(lastLoud - end, reported) << "the output is still at -90 dBFS " << lastLoud - end
                                            << " samples after the input, past the reported " << reported;
    }
}

// Hosts read the latency after they announce a rate and block size and
// before they activate the plug-in (JUCE's own hosts do). It must be the
// latency of that setup then already, and stay so once active: the latency
// of the setup before is wrong for the tracks the host aligns, and a restart
// announcing the right one comes only later from the plug-in's message
// thread (late on a busy machine). The figures are worked out in
// tests/plugin/CMakeLists.txt.
TEST_F(HostState, TheLatencyOfANewSetupIsReportedBeforeTheHostActivates)
{
    struct Case
    {
        double rate;
        int block;
        Steinberg::uint32 latency;
    };
    auto s = session();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->audioProcessor().getLatencySamples(), 443u);
    for (const Case& c : {Case{44100.0, 441, 915}, Case{44100.0, 512, 439}, Case{48000.0, 512, 443}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, blocks of " + std::to_string(c.block));
        s->audioProcessor().setProcessing(false);
        ASSERT_EQ(s->component().setActive(false), Steinberg::kResultOk);
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, c.block, c.rate};
        ASSERT_EQ(s->audioProcessor().setupProcessing(setup), Steinberg::kResultOk);
        EXPECT_EQ(s->audioProcessor().getLatencySamples(), c.latency) << "announced, not yet active";
        ASSERT_EQ(s->component().setActive(true), Steinberg::kResultOk);
        s->audioProcessor().setProcessing(true);
        EXPECT_EQ(s->audioProcessor().getLatencySamples(), c.latency) << "active";
    }
}

} // namespace
} // namespace host_state_test
