/*
 * Drives the product editor the way its web page and its host do, on a real processor with a fake
 * browser engine. Most tests open an editor, send native calls with JSON arguments, and compare
 * the answer with what the processor, the window, the log and the fake engine's record then hold.
 * Native answers and events share one message list in that record, so tests about events empty it
 * with takeEvents before the step they watch. Much of the state carries over from one table row to
 * the next, which makes the order of rows matter.
 */
#include "EditorFixture.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

namespace editor_test {

namespace {

using testsupport::countOccurrences;
using Editor = testsupport::EditorFixture;

// Goes through createEditor instead of the fixture's makeEditor, which raises the editor count
// itself; here the count of 1 has to come from the processor's own path.
TEST_F(Editor, ProcessorMakesTheProductEditor)
{
    EXPECT_TRUE(processor->hasEditor());
    // The caller owns the editor that createEditor returns, so resetting this pointer destroys it
    // and must bring the count back to 0.
    std::unique_ptr<juce::AudioProcessorEditor> made(processor->createEditor());
    EXPECT_NE(dynamic_cast<VRBAudioEditor*>(made.get()), nullptr);
    EXPECT_EQ(processor->getActiveEditorCount(), 1);
    made.reset();
    EXPECT_EQ(processor->getActiveEditorCount(), 0);
}

// The page's first getPluginState is the signal that it is ready. Until then the window has its
// full size, but the browser view has no area and the editor's timer stands still.
TEST_F(Editor, PageHasNoAreaNoTimerAndNoEventsUntilItAsksForItsState)
{
    open();
    EXPECT_EQ(editor->getWidth(), 817);
    EXPECT_EQ(editor->getHeight(), 322);
    EXPECT_TRUE(pageBounds().isEmpty());
    EXPECT_FALSE(editor->isTimerRunning());
    EXPECT_EQ(countOccurrences(data.logText(), "Resized interface: 0 0 817 322"), 1);
    EXPECT_EQ(countOccurrences(data.logText(), "Initialised interface"), 1);
    // An assertion that ends the test, because the next line indexes the list.
    ASSERT_EQ(record->navigations.size(), 1u);
    EXPECT_EQ(record->navigations[0], "juce://juce.backend/");
    EXPECT_TRUE(takeEvents().empty());

    // The state request gives the page its area and starts the timer. It also logs the size again
    // although the window did not change, hence two resize rows below instead of one.
    call("getPluginState", "[]");
    EXPECT_EQ(pageBounds(), juce::Rectangle<int>(0, 0, 817, 322));
    EXPECT_TRUE(editor->isTimerRunning());
    EXPECT_EQ(editor->getTimerInterval(), 47);
    const auto log = data.logText();
    EXPECT_EQ(countOccurrences(log, "Resized interface: 0 0 817 322"), 2);
    EXPECT_NE(log.find("UI"), std::string::npos);
}

// Compares names by position, so reordering the initialisation data fails the test just as a wrong
// value does.
TEST_F(Editor, PageGetsTheProductsInitialisationDataInOrder)
{
    open();
    const auto initialisation = juce::JSON::parse(record->setup.initialisationDataJson);
    const char* expected[][2] = {{"osName", "win"},           {"vendorName", "Quorrel by Tandrel"},
                                 {"productCode", "VRB"},      {"productName", "Vellumor Reverb Lite"},
                                 {"productVersion", "1.0.4"}, {"productVersionName", "Lite"},
                                 {"productBuildNumber", "0"}, {"productBuildTimestamp", "1790336929"}};
    const auto& properties = initialisation.getDynamicObject()->getProperties();
    // Stops here on a wrong count, since the loop reads exactly eight entries.
    ASSERT_EQ(properties.size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(properties.getName(i).toString(), expected[i][0]);
        // Each value arrives as an array, with the text in its first element.
        EXPECT_EQ(properties.getValueAt(i)[0].toString(), expected[i][1]);
    }
}

// Compares with the component's own constant, so a change to the policy text needs no change here.
TEST_F(Editor, PageRunsUnderTheProductPagesPolicy)
{
    open();
    EXPECT_EQ(record->setup.contentSecurityPolicy, QV::JuceWebBrowserComponent::pageContentSecurityPolicy);
}

// Each native answers one JSON value of its type: the text "true", a
// boolean, an object or an empty text, as the page receives it.
TEST_F(Editor, NativesAnswerTheirOwnTypeOfValue)
{
    // The launcher is replaced before the editor opens, so revealing a program starts no real
    // process. It reports success, which lets the reveal row expect true.
    std::vector<std::vector<std::string>> launched;
    processor->getProgramLibrary().setProcessLauncher([&](const std::vector<std::string>& arguments) {
        launched.push_back(arguments);
        return true;
    });
    open();
    struct Case
    {
        const char* native;
        const char* arguments;
        const char* answer; // the JSON text of a text or boolean; "object" for any object
    };
    // The rows build on each other. Exporting Bright creates the programs folder that the import
    // needs and the file that reveal and duplicate use; the duplicate then creates Dark for the
    // delete row.
    const Case cases[] = {
        {"setParamValue", "[1, 25]", R"("true")"},
        {"setSettingValue", R"(["ui_w", 900])", R"("true")"},
        {"fitWindowInRectangle", "[0, 0, 2000, 300]", "true"},
        {"getPluginState", R"(["Decay"])", "object"},
        {"loadPluginProgram", R"([0, 0, ""])", "object"},
        {"loadPluginProgram", R"([2, 0, ""])", "false"},
        {"exportPluginProgram", R"(["Bright"])", "object"},
        {"revealPluginProgram", R"(["User/Bright"])", "true"},
        {"duplicatePluginProgram", R"(["User/Bright", "User/Dark"])", "object"},
        {"duplicatePluginProgram", R"(["User/Missing", "User/Dark"])", "false"},
        {"importPluginPrograms", R"([[{"name": "X.qvp", "json": "{}"}]])", "object"},
        {"importPluginPrograms", "[[]]", "false"},
        {"deletePluginProgram", R"(["User/Dark"])", "object"},
        {"deletePluginProgram", R"(["Factory"])", "false"},
        {"getPluginPrograms", "[]", "object"},
        {"setUIState", R"([{"tab": 1}])", R"("true")"},
        {"setState", R"([{"mode": "x"}])", R"("true")"},
        {"checkForUpdate", "[]", R"("")"},
        {"openProductURL", "[]", R"("")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.native << " " << c.arguments);
        // Serialising the answer keeps types apart: the text "true" becomes a quoted string and
        // the boolean true stays bare, so a native that swaps one for the other fails.
        const auto answer = call(c.native, c.arguments);
        if (std::string(c.answer) == "object")
            EXPECT_TRUE(answer.isObject()) << juce::JSON::toString(answer, true);
        else
            EXPECT_EQ(juce::JSON::toString(answer, true).toStdString(), c.answer);
    }
}

// A stored width of zero or less means the default of 817. Other widths are clamped to 545..1308,
// so 100 opens at 545 and 2000 at 1308, and the clamped width is written back to the plugin data.
TEST_F(Editor, StoredWidthSetsTheFirstSizeAndIsReplacedByTheAppliedOne)
{
    struct Case
    {
        int stored, width, height;
    };
    // The expected heights fit 0.355 times the width, rounded down, plus 32. For 900 that is 319 +
    // 32 = 351, and for 545 it is 193 + 32 = 225.
    const Case cases[] = {{0, 817, 322}, {-5, 817, 322}, {100, 545, 225}, {2000, 1308, 496}, {900, 900, 351}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        processor->getPluginData().setEditorWidth(c.stored);
        // The editor dies at the end of each round, so the next one starts from the width stored
        // for its own row.
        auto e = makeEditor(record);
        EXPECT_EQ(e->getWidth(), c.width);
        EXPECT_EQ(e->getHeight(), c.height);
        EXPECT_EQ(processor->getPluginData().getEditorWidth(), c.width);
        const auto& constrainer = Peer::constrainer(*e);
        // Minimum and maximum are both the current size, which pins the window: it changes size
        // through the page's natives, not by dragging.
        EXPECT_EQ(constrainer.getMinimumWidth(), c.width);
        EXPECT_EQ(constrainer.getMaximumWidth(), c.width);
        EXPECT_EQ(constrainer.getMinimumHeight(), c.height);
        EXPECT_EQ(constrainer.getMaximumHeight(), c.height);
        EXPECT_FALSE(e->isResizable());
    }
}

// Covers both ways to ask for a size: a rectangle the window has to fit into, and the width
// setting, whose name is matched without regard to case.
TEST_F(Editor, PageResizesTheWindowThroughTheTwoSizeNatives)
{
    struct Case
    {
        const char* native;
        const char* arguments;
        int width, height, stored;
    };
    // A fit takes the smaller of the width offered and the width the height allows. In the first
    // row (300 - 32) / 0.355 is 754.9, giving 754. The default height of 322 gives 816 rather than
    // 817 by the same rounding. Heights of 20 and 32 leave no room for the page and end at the
    // minimum of 545.
    const Case cases[] = {
        {"fitWindowInRectangle", "[0, 0, 2000, 300]", 754, 299, 754},
        {"fitWindowInRectangle", "[0, 0, 600, 1000]", 600, 245, 600},
        {"fitWindowInRectangle", "[0, 0, 917, 322]", 816, 321, 816},
        {"fitWindowInRectangle", "[0, 0, 1017, 402]", 1017, 393, 1017},
        {"fitWindowInRectangle", "[0, 0, 900, 20]", 545, 225, 545},
        {"fitWindowInRectangle", "[0, 0, 900, 32]", 545, 225, 545},
        {"setSettingValue", R"(["UI_W", 900])", 900, 351, 900},
        {"setSettingValue", R"(["ui_w", 0])", 817, 322, 817},
        {"setSettingValue", R"(["ui_w", 5000])", 1308, 496, 1308},
        {"setSettingValue", R"(["ui_w", 1e300])", 1308, 496, 1308},
    };
    open();
    // Without this request the page would have no area, and the bounds compared below would stay
    // empty.
    call("getPluginState", "[]");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.native << " " << c.arguments);
        // Starting from 700, a width no row expects, makes each row cause a real resize instead of
        // passing on the size left by the row before.
        call("setSettingValue", R"(["ui_w", 700])");
        call(c.native, c.arguments);
        EXPECT_EQ(editor->getWidth(), c.width);
        EXPECT_EQ(editor->getHeight(), c.height);
        EXPECT_EQ(pageBounds(), juce::Rectangle<int>(0, 0, c.width, c.height));
        EXPECT_EQ(processor->getPluginData().getEditorWidth(), c.stored);
    }
    // Not a size: nothing changes.
    EXPECT_EQ(call("setSettingValue", R"(["skin", 3])").toString(), "true");
    // A text among the numbers refuses the whole call. The unknown setting above still answers
    // "true", because that native accepts names that have nothing to do with the size.
    EXPECT_EQ(call("fitWindowInRectangle", R"([0, 0, "wide", 300])"), juce::var(false));
    // The last table row left the window at 1308, so this width proves that neither call moved it.
    EXPECT_EQ(editor->getWidth(), 1308);
}

// A width the window cannot take is kept as the width the window took, also
// when the window already has that width and so does not resize: a saved
// state then loads as it was saved.
TEST_F(Editor, AWidthOutOfRangeIsKeptClampedAlsoWhenTheWindowDoesNotMove)
{
    struct Case
    {
        int start;
        const char* native;
        const char* arguments;
        int stored;
    };
    // Each row starts at the width it will be clamped to, so the window has no reason to resize.
    // Storing the requested number would leave 5 or 1309 in the saved state. Widths such as 1e10
    // and 1e308 do not fit an int and still have to end at 1308.
    const Case cases[] = {
        {545, "setSettingValue", R"(["ui_w", 5])", 545},
        {545, "setSettingValue", R"(["ui_w", 544])", 545},
        {1308, "setSettingValue", R"(["ui_w", 1309])", 1308},
        {1308, "setSettingValue", R"(["ui_w", 1e10])", 1308},
        {1308, "setSettingValue", R"(["ui_w", 1e308])", 1308},
        {817, "setSettingValue", R"(["ui_w", -3])", 817},
        {1308, "fitWindowInRectangle", "[0, 0, 5000, 5000]", 1308},
    };
    open();
    call("getPluginState", "[]");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.native << " " << c.arguments);
        call("setSettingValue", "[\"ui_w\", " + juce::String(c.start) + "]");
        // Confirms the starting width; without it a row could pass through an ordinary resize.
        ASSERT_EQ(editor->getWidth(), c.start);
        call(c.native, c.arguments);
        EXPECT_EQ(editor->getWidth(), c.stored);
        EXPECT_EQ(processor->getPluginData().getEditorWidth(), c.stored);
    }
}

// Resizes are counted by their log rows. The first call may add one, so the count is taken after
// it and must then stand still.
TEST_F(Editor, TheSameWidthAgainDoesNotResize)
{
    open();
    call("setSettingValue", R"(["ui_w", 900])");
    const int rows = countOccurrences(data.logText(), "Resized interface");
    call("setSettingValue", R"(["ui_w", 900])");
    // A height of 2000 does not limit the fit, so the width of 900 decides and equals the current
    // one.
    call("fitWindowInRectangle", "[0, 0, 900, 2000]");
    EXPECT_EQ(countOccurrences(data.logText(), "Resized interface"), rows);
}

TEST_F(Editor, StateAnswerHoldsTrackStatesParametersAndPrograms)
{
    open();
    // Both states go straight into the plugin data, so the answer is checked against what the
    // processor stores, not against an earlier call from the page.
    processor->getPluginData().setUIState(juce::JSON::parse(R"({"tab": 2})"));
    processor->getPluginData().setPluginState(juce::JSON::parse(R"({"mode": "x"})"));
    const auto state =
        call("getPluginState", R"(["Sphere", "Decay", "Amount", "Azimuth", "Elevation", "Width", "Volume"])");
    // The properties keep the order in which they were added, which lets the loop check the order
    // of the keys too.
    const auto& keys = state.getDynamicObject()->getProperties();
    const char* expectedKeys[] = {"isBypassed", "track", "settings", "uiState", "state", "params", "programs"};
    ASSERT_EQ(keys.size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(keys.getName(i).toString(), expectedKeys[i]);
    // Comparing the whole text also pins the order of the fields and the way numbers are written,
    // such as 0.0 instead of 0.
    EXPECT_EQ(
        juce::JSON::toString(state["params"], true),
        // Bounds, initial values, exponents and units of the patch's
        // parameters; the host indices in the host's order.
        R"([{"name": "Sphere", "index": 0, "value": 0.0, "unit": "", "min": 0.0, "max": 1.0, "default": 0.0, "exponent": 1.0}, )"
        R"({"name": "Decay", "index": 1, "value": 50.0, "unit": "%", "min": 0.0, "max": 100.0, "default": 50.0, "exponent": 1.0}, )"
        R"({"name": "Amount", "index": 2, "value": 100.0, "unit": "%", "min": 0.0, "max": 100.0, "default": 100.0, "exponent": 1.0}, )"
        R"({"name": "Azimuth", "index": 3, "value": 0.0, "unit": "&deg;", "min": -180.0, "max": 180.0, "default": 0.0, "exponent": 1.0}, )"
        R"({"name": "Elevation", "index": 4, "value": 0.0, "unit": "&deg;", "min": -90.0, "max": 90.0, "default": 0.0, "exponent": 1.0}, )"
        R"({"name": "Width", "index": 5, "value": 100.0, "unit": "%", "min": 0.0, "max": 100.0, "default": 100.0, "exponent": 1.0}, )"
        R"({"name": "Volume", "index": 6, "value": 0.0, "unit": "dB", "min": -18.0, "max": 18.0, "default": 0.0, "exponent": 1.0}])");
    EXPECT_EQ(state["isBypassed"], juce::var(false));
    EXPECT_EQ(juce::JSON::toString(state["settings"], true), "{}");
    EXPECT_EQ(static_cast<int>(state["uiState"]["tab"]), 2);
    EXPECT_EQ(state["state"]["mode"].toString(), "x");
    EXPECT_TRUE(state["track"].hasProperty("numInputChannels"));
    EXPECT_EQ(state["programs"]["categories"][0]["name"].toString(), "factory");
}

// Of the four entries one survives: "Nothing" is unknown, 5 is not a text, and "Size" is no name
// the page may see. The unknown one must also be reported on standard output.
TEST_F(Editor, StateLeavesOutUnknownAndHiddenNames)
{
    open();
    testing::internal::CaptureStdout();
    const auto state = call("getPluginState", R"(["Nothing", "Decay", 5, "Size"])");
    const auto printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("[PARAM] Unknown param: Nothing\n"), std::string::npos);
    ASSERT_EQ(state["params"].size(), 1);
    EXPECT_EQ(state["params"][0]["name"].toString(), "Decay");

    // An empty request still gives a params array, so the page never has to handle a missing key.
    const auto none = call("getPluginState", "[]");
    EXPECT_EQ(juce::JSON::toString(none["params"], true), "[]");
    // One row comes from opening the editor and one from each of the two state requests.
    EXPECT_EQ(countOccurrences(data.logText(), "Resized interface: 0 0 817 322"), 3);
}

// A stream buffer that keeps what it is given and counts its flushes.
struct FlushCountingBuffer : std::stringbuf
{
    // Flushing a stream calls sync on its buffer, so this counts each std::flush or std::endl that
    // reaches std::cout.
    int flushes = 0;
    int sync() override
    {
        ++flushes;
        return std::stringbuf::sync();
    }
};

// One page message may hold thousands of names: each unknown one still has
// its line, and the lines go out in one write, not one flush each.
TEST_F(Editor, ManyUnknownNamesGoOutALineEachInOneWrite)
{
    open();
    juce::String names = "[";
    for (int i = 0; i < 5000; ++i)
        names << "\"n" << i << "\", ";
    // The known name comes last and closes the list without a trailing comma; it also shows that a
    // valid name is still found after thousands of unknown ones.
    names << "\"Decay\"]";
    FlushCountingBuffer buffer;
    // Output is redirected just around the call. The old buffer has to be put back before this
    // local one is destroyed, or std::cout would keep a dangling pointer.
    auto* const standardOutput = std::cout.rdbuf(&buffer);
    const auto state = call("getPluginState", names);
    std::cout.rdbuf(standardOutput);
    EXPECT_EQ(countOccurrences(buffer.str(), "[PARAM] Unknown param: n"), 5000);
    EXPECT_NE(buffer.str().find("[PARAM] Unknown param: n0\n[PARAM] Unknown param: n1\n"), std::string::npos);
    EXPECT_NE(buffer.str().find("[PARAM] Unknown param: n4999\n"), std::string::npos);
    EXPECT_EQ(buffer.flushes, 1);
    ASSERT_EQ(state["params"].size(), 1);
    EXPECT_EQ(state["params"][0]["name"].toString(), "Decay");
}

TEST_F(Editor, SetParamValueStoresLegalValuesAndRefusesBadArguments)
{
    open();
    call("getPluginState", "[]");
    auto& core = processor->getCoreObject();
    // These are engine indices, used to read the core. The JSON arguments below carry host indices
    // instead, where Sphere is 0 and Decay is 1.
    const auto decay = *processor->findParameterIndexByName("Decay");
    const auto sphere = *processor->findParameterIndexByName("Sphere");
    struct Case
    {
        const char* arguments;
        juce::var answer;
        double decayAfter, sphereAfter;
    };
    // Values carry over between rows: Decay goes 100, 100, 0, 100 and then stays there, so a
    // refused call that still wrote something would show. An accepted call answers the text
    // "true", a refused one the boolean false.
    const Case cases[] = {
        {"[1, 250]", "true", 100.0, 0.0},                                   // above the range: the bound
        {"[0, 0.6]", "true", 100.0, 1.0},                                   // a stepped parameter: the nearest step
        {"[1, -1e300]", "true", 0.0, 1.0},                                  // clamped before it becomes a float
        {"[1, 1e300]", "true", 100.0, 1.0}, {"[99, 5]", false, 100.0, 1.0}, // no such parameter
        {"[-1, 5]", false, 100.0, 1.0},                                     //
        {"[1e300, 5]", false, 100.0, 1.0},                                  // an index no int holds
        {R"(["1", 5])", false, 100.0, 1.0},                                 // a text
        {R"([1, "5"])", false, 100.0, 1.0},                                 //
        {"[1]", false, 100.0, 1.0},                                         // missing value
        {"[1, NaN]", false, 100.0, 1.0},                                    // not JSON: the page's message is dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        if (juce::String(c.arguments).contains("NaN")) {
            // No answer comes for text that is not JSON, and the call helper would report that as
            // a failure. The message is therefore sent directly, under an id the helper's counter
            // does not reach here.
            record->callNative("setParamValue", c.arguments, 999);
        } else {
            EXPECT_EQ(call("setParamValue", c.arguments), c.answer);
        }
        EXPECT_DOUBLE_EQ(core.getParameterValue(decay), c.decayAfter);
        EXPECT_DOUBLE_EQ(core.getParameterValue(sphere), c.sphereAfter);
    }
}

TEST_F(Editor, EngineParameterChangesReachThePageOnceWithTheHostIndex)
{
    open();
    call("getPluginState", "[]");
    // Drops what opening and the state request sent, so the final comparison sees just the three
    // changes below.
    takeEvents();
    PRT::ParameterEvent event;
    // The event names the engine's index, while the page must receive host index 1.
    event.parameterIndex = *processor->findParameterIndexByName("Decay");
    event.value = 75.0;
    editor->onParameterChanged(event);
    event.parameterIndex = -1;
    editor->onParameterChanged(event);
    // Host index 0 is Sphere, so passing the engine index through unchanged would move the wrong
    // control on the page.
    event.parameterIndex = 0; // "Sphere_Std": not a host parameter
    editor->onParameterChanged(event);
    EXPECT_EQ(takeEvents(), std::vector<std::string>{R"(juce::param {"index": 1, "value": 75.0})"});
}

// With no audio running, a state the host loads still reaches the page: what
// the page shows is what the next save holds.
TEST_F(Editor, AStateLoadedWithNoAudioRunningReachesThePage)
{
    open();
    call("getPluginState", "[]");
    call("setParamValue", "[1, 20]"); // Decay
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    call("setParamValue", "[1, 80]");
    // Forgets the events of the edits to 20 and 80; an old 20 could otherwise pass for the loaded
    // one.
    takeEvents();

    processor->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    // No message loop runs in the test, so both halves of the delivery are done by hand: the timer
    // callback turns the pending flag into an update, and the next line carries it out.
    Peer::runDeliveryTimer(*editor);
    editor->handleUpdateNowIfNeeded();
    std::vector<double> decay;
    for (const auto& event : takeEvents())
        if (event.rfind("juce::param ", 0) == 0) {
            // The prefix "juce::param " is 12 characters long; the JSON payload follows it.
            const auto payload = juce::JSON::parse(juce::String(event.substr(12)));
            if (static_cast<int>(payload["index"]) == 1)
                decay.push_back(static_cast<double>(payload["value"]));
        }
    // Several updates may arrive, and the last one is what the page shows. It must exist before
    // back() may be called.
    ASSERT_FALSE(decay.empty());
    EXPECT_NEAR(decay.back(), 20.0, 1e-5);
}

// Follows one notice through its stages: onEventsPending sets a flag, the timer turns the flag
// into a pending update, and handling the update clears it.
TEST_F(Editor, PendingEngineEventsAreOnlyFlaggedAndDeliveredByTheEditorsTimer)
{
    open();
    EXPECT_TRUE(Peer::isDeliveryTimerRunning(*editor));
    EXPECT_LE(Peer::deliveryTimerInterval(*editor), 15);
    editor->onEventsPending();
    // No update may be posted from the notice itself; that is left to the timer.
    EXPECT_FALSE(editor->isUpdatePending());
    Peer::runDeliveryTimer(*editor);
    EXPECT_TRUE(editor->isUpdatePending());
    editor->handleUpdateNowIfNeeded();
    Peer::runDeliveryTimer(*editor); // the flag was taken: nothing more
    EXPECT_FALSE(editor->isUpdatePending());
}

TEST_F(Editor, ClosingLogsAndLowersTheEditorCountNeverBelowZero)
{
    open();
    EXPECT_EQ(processor->getActiveEditorCount(), 1);
    // The count is now 0 with an editor still alive, so destroying that editor asks for one step
    // more and must not reach -1.
    processor->editorClosed(); // as if counted down elsewhere
    editor.reset();
    EXPECT_EQ(processor->getActiveEditorCount(), 0);
    // A second round shows the count still works: from a hidden -1 it would not come back to 0
    // here.
    open();
    editor.reset();
    EXPECT_EQ(processor->getActiveEditorCount(), 0);
    const auto log = data.logText();
    EXPECT_EQ(countOccurrences(log, "Deregistered editor"), 1);
    EXPECT_EQ(countOccurrences(log, "Released interface"), 2);
}

// Digits are cut, not rounded: 1.239 gives 1.23 and 12.999 gives 12.99. The sign survives a zero
// whole part, as in -0.50, but disappears when nothing is left of the number, so -0.001 gives
// 0.00.
TEST(FormatHundredthsTest, TruncatesTowardZeroToTwoDigits)
{
    struct Case
    {
        float value;
        const char* text;
    };
    const Case cases[] = {{0.5f, "0.50"},       {-0.5f, "-0.50"},    {1.239f, "1.23"}, {-0.001f, "0.00"},
                          {-100.0f, "-100.00"}, {-3.0103f, "-3.01"}, {0.0f, "0.00"},   {12.999f, "12.99"}};
    for (const auto& c : cases)
        EXPECT_EQ(QV::formatHundredths(c.value), c.text) << c.value;
}

} // namespace

} // namespace editor_test
