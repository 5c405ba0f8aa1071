/*
 * Hosts the page in the plug-in window and carries data both ways between it and the processor.
 * Calls from the page arrive at the native functions bound in withPageBridge, which answer through
 * a completion. Engine changes go the other way in steps: onEventsPending raises a flag, the
 * delivery timer turns it into an async update, and that asks the linked interface to deliver its
 * events; onParameterChanged passes a parameter event on to the page. A slower timer, started when
 * the page calls getPluginState, polls the processor for everything else. The stored editor width
 * is the one source of the window's size.
 */
#include "editor/PRTAudioEditor.h"

#include "editor/ResourceProvider.h"
#include "plugin/JsonToVar.h"
#include "plugin/PRTAudioProcessor.h"
#include "plugin/PluginLog.h"
#include "plugin/PluginStateBlob.h"
#include "plugin/core/ProductIdentity.h"
#include "runtime/CoreObject.h"

#include "VRBResources.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>

namespace QV {
namespace {

// Booleans and strings do not count as numbers, so true or "3" from the page is refused rather
// than converted.
bool isNumber(const juce::var& value) { return value.isInt() || value.isInt64() || value.isDouble(); }

} // namespace

// Members are initialised in the order of their declaration, not of this list. detectStalls is
// declared before platform and so reads systemPlatform before it is moved from; swapping the two
// declarations would read a moved-from object.
PRTAudioEditor::PRTAudioEditor(PRTAudioProcessor& p, PRT::CoreObject& core, WebView::Options options,
                               const UIDimensions& d, EditorPlatform systemPlatform)
    : juce::AudioProcessorEditor(p), processor(p), coreObject(core),
      parameterInterface(core.makeParameterInterface(0, this)), browser(withPageBridge(std::move(options))),
      detectStalls(systemPlatform.hostDetectsStalls), dimensions(d), platform(std::move(systemPlatform))
{
    browser.setRootPath("/");
    setResizable(false, false);
    setConstrainer(&constrainer);
    // Calls resized() through setBounds, which already uses the browser and the processor's
    // plug-in data.
    updateWindowSize();
    // Installing a constrainer whose limits differ makes JUCE's editor
    // host-resizable again.
    setResizable(false, false);
    addAndMakeVisible(browser, 0);
    browser.goToURL(JuceWebBrowserComponent::getRootURL());
    // Undoes the full size that resized() gave the browser above. It stays empty until the next
    // resized(), which getPluginState calls itself when the page asks for its state.
    browser.setBounds(0, 0, 0, 0);
    logUi("Initialised interface", {});
    deliveryTimer.startTimer(deliveryIntervalMs);
}

PRTAudioEditor::~PRTAudioEditor()
{
    // Both timers stop first, so that neither can call into an editor that is being taken apart.
    deliveryTimer.stopTimer();
    stopTimer();
    // The processor hears of the closing only while it still counts an open editor.
    if (processor.getActiveEditorCount() > 0) {
        if (processor.getLog().isEnabled())
            logUi("Deregistered editor", processor.getTrackData().getName());
        processor.editorClosed();
    }
    // A save dialog that is still open goes here, while the editor's other members all exist.
    presetChooser.reset();
    logUi("Released interface", "UI");
    // The constrainer is a member and is destroyed before the base class, which would otherwise be
    // left holding a dangling pointer to it.
    setConstrainer(nullptr);
    // The browser (and with it every pending native completion) goes before
    // the parameter interface, which unlinks itself from this handler.
    removeChildComponent(&browser);
    // A delivery triggered by the last timer tick may still be queued; cancelled, it can no longer
    // reach handleAsyncUpdate.
    cancelPendingUpdate();
}

// Runs in the constructor's initialiser list, before browser, dimensions and platform exist. It
// may capture `this` for later, but must not touch those members itself; the handlers read them
// when the page calls.
WebView::Options PRTAudioEditor::withPageBridge(WebView::Options options)
{
    // getDynamicData is pure virtual in this class, so it is wrapped in a lambda and reached when
    // a resource is requested. A direct call during construction would find no derived
    // implementation. The lambda below copies `sources`, because this local is gone by then.
    const ResourceSources sources{&BinaryData::getNamedResource,
                                  [this](const juce::String& name) { return getDynamicData(name); },
                                  [this](const juce::String& message, int level, const juce::String& category) {
                                      processor.getLog().writeLog(message.toStdString(), level, category.toStdString());
                                  }};
    options = options.withResourceProvider(
        [this, sources](const juce::String& path) { return getResource(browser, path, sources); });

    options = options.withInitialisationData("osName", "win")
                  .withInitialisationData("vendorName", makerName)
                  .withInitialisationData("productCode", productCode)
                  .withInitialisationData("productName", productName)
                  .withInitialisationData("productVersion", productVersion)
                  .withInitialisationData("productVersionName", editionName)
                  .withInitialisationData("productBuildNumber", buildNumber)
                  .withInitialisationData("productBuildTimestamp", "1790336929");

    // A native that answers at once: its answer, or false when it throws.
    const auto answering = [this](juce::var (PRTAudioEditor::*member)(const Arguments&)) {
        return [this, member](const Arguments& arguments, Completion completion) {
            // The answer starts as false and the completion is called after the try block. So a
            // native that throws still answers, and a completion that throws is not called a
            // second time from the catch.
            juce::var answer = false;
            try {
                answer = (this->*member)(arguments);
            } catch (...) {
                answer = false;
            }
            completion(answer);
        };
    };
    // A native that answers at once with what `call` gives for the program
    // library and the arguments, or false when it throws.
    const auto withLibrary = [this](auto call) {
        return [this, call](const Arguments& arguments, Completion completion) {
            // The library is fetched anew for each call and inside the try, so that a throw from
            // getProgramLibrary also ends as false.
            juce::var answer = false;
            try {
                answer = call(processor.getProgramLibrary(), arguments);
            } catch (...) {
                answer = false;
            }
            completion(answer);
        };
    };
    // Tells an absent argument from an empty one: "" is returned as a string, while a missing or
    // non-string argument gives nullopt.
    const auto text = [](const Arguments& arguments, int i) -> std::optional<std::string> {
        if (i >= arguments.size() || !arguments[i].isString())
            return std::nullopt;
        return arguments[i].toString().toStdString();
    };

    return options.withNativeFunction("setParamValue", answering(&PRTAudioEditor::setParamValue))
        .withNativeFunction("setSettingValue", answering(&PRTAudioEditor::setSettingValue))
        .withNativeFunction("fitWindowInRectangle", answering(&PRTAudioEditor::fitWindowInRectangle))
        .withNativeFunction("getPluginState", answering(&PRTAudioEditor::getPluginState))
        .withNativeFunction("loadPluginProgram", withLibrary([text](ProgramLibrary& library, const Arguments& a) {
                                // The two numbers are required. The third argument is optional:
                                // when it is missing or no string, the library gets an empty
                                // string.
                                if (a.size() < 2 || !isNumber(a[0]) || !isNumber(a[1]))
                                    return juce::var(false);
                                return library.loadPluginProgram(truncateToInt(a[0]), truncateToInt(a[1]),
                                                                 text(a, 2).value_or(std::string()));
                            }))
        .withNativeFunction("revealPluginProgram", withLibrary([text](ProgramLibrary& library, const Arguments& a) {
                                // Answers true without a name as well; the library is then not
                                // called.
                                if (const auto name = text(a, 0))
                                    library.revealPluginProgram(*name);
                                return juce::var(true);
                            }))
        .withNativeFunction("deletePluginProgram", withLibrary([text](ProgramLibrary& library, const Arguments& a) {
                                const auto name = text(a, 0);
                                return name ? library.deletePluginProgram(*name) : juce::var(false);
                            }))
        .withNativeFunction("exportPluginProgram", withLibrary([text](ProgramLibrary& library, const Arguments& a) {
                                const auto name = text(a, 0);
                                return name ? library.exportPluginProgram(*name) : juce::var(false);
                            }))
        .withNativeFunction("duplicatePluginProgram", withLibrary([text](ProgramLibrary& library, const Arguments& a) {
                                const auto source = text(a, 0);
                                const auto target = text(a, 1);
                                return source && target ? library.duplicatePluginProgram(*source, *target)
                                                        : juce::var(false);
                            }))
        .withNativeFunction("importPluginPrograms", withLibrary([](ProgramLibrary& library, const Arguments& a) {
                                return a.isEmpty() ? juce::var(false) : library.importPluginPrograms(a[0]);
                            }))
        .withNativeFunction("getPluginPrograms", withLibrary([](ProgramLibrary& library, const Arguments&) {
                                return library.getPluginPrograms();
                            }))
        .withNativeFunction("setUIState", withLibrary([this](ProgramLibrary&, const Arguments& a) {
                                // A call without arguments is judged as a void state. What is
                                // stored below is the returned form, not the value the page sent,
                                // since clamping may have changed it. Success answers the string
                                // "true", a refusal the boolean false.
                                const auto value = pageStateToKeep(a.isEmpty() ? juce::var() : a[0], "UI state");
                                if (!value)
                                    return juce::var(false);
                                processor.getPluginData().setUIState(*value);
                                return juce::var("true");
                            }))
        .withNativeFunction("setState", withLibrary([this](ProgramLibrary&, const Arguments& a) {
                                const auto value = pageStateToKeep(a.isEmpty() ? juce::var() : a[0], "plug-in state");
                                if (!value)
                                    return juce::var(false);
                                processor.setPluginState(*value);
                                return juce::var("true");
                            }))
        .withNativeFunction("checkForUpdate", withLibrary([this](ProgramLibrary&, const Arguments&) {
                                // The empty answer says nothing about the outcome. The reply is
                                // picked up later by timerCallback and sent as
                                // "juce::versioncheck".
                                processor.checkForUpdate();
                                return juce::var(juce::String());
                            }))
        .withNativeFunction("openProductURL", withLibrary([](ProgramLibrary& library, const Arguments&) {
                                // The launcher may be unset, and nothing is opened then. The
                                // address is a constant; the page's arguments are ignored.
                                if (const auto& launch = library.getProcessLauncher())
                                    launch({"xdg-open", productPageURL});
                                return juce::var(juce::String());
                            }))
        .withNativeFunction("exportPluginPreset", [this](const Arguments&, Completion completion) {
            try {
                // Passes a copy of the completion, since the dialog is asynchronous and the answer
                // may come after this call has returned. The one kept here serves the catch, which
                // answers false when the export cannot be started.
                exportPluginPreset(completion);
            } catch (...) {
                completion(false);
            }
        });
}

void PRTAudioEditor::emit(const juce::Identifier& eventId, const juce::var& payload)
{
    browser.emitEventIfBrowserIsVisible(eventId, payload);
}

void PRTAudioEditor::logUi(const juce::String& message, const juce::String& category)
{
    processor.getLog().writeLog(message.toStdString(), LogLevel::ui, category.toStdString());
}

// --- size ---

void PRTAudioEditor::resized()
{
    browser.setBounds(getLocalBounds());
    // Closes a loop with updateWindowSize, which reads this width and sets the bounds. It ends
    // there because the width stored is the one just applied, and JUCE calls resized() from
    // setBounds only for a changed size.
    processor.getPluginData().setEditorWidth(getWidth());
    const auto b = browser.getBounds();
    logUi("Resized interface: " + juce::String(b.getX()) + " " + juce::String(b.getY()) + " " +
              juce::String(b.getWidth()) + " " + juce::String(b.getHeight()),
          "UI");
}

void PRTAudioEditor::setWindowWidth(int width)
{
    // Kept as the window takes it (as a restored state does), also when the
    // window already has that width and so does not resize.
    processor.getPluginData().setEditorWidth(dimensions.widthFor(width));
    updateWindowSize();
}

void PRTAudioEditor::updateWindowSize()
{
    const int width = dimensions.widthFor(processor.getPluginData().getEditorWidth());
    const int height = dimensions.heightFor(width);
    // Minimum and maximum are equal, which leaves the window exactly one size. The limits move
    // before the bounds, so that they already fit when the new size is announced.
    constrainer.setSizeLimits(width, height, width, height);
    setBounds(getX(), getY(), width, height);
}

// --- events from the engine ---

void PRTAudioEditor::onEventsPending() { eventsPending.store(true, std::memory_order_release); }

void PRTAudioEditor::DeliveryTimer::timerCallback()
{
    // The exchange clears the flag before the delivery, so an event raised during the delivery
    // sets it again and is served by a later tick. Several events within one interval share one
    // delivery. Acquire pairs with the release in onEventsPending and makes visible what that
    // thread wrote before raising the flag. The detour exists because triggerAsyncUpdate posts a
    // message, which does not belong on an audio thread.
    if (editor.eventsPending.exchange(false, std::memory_order_acq_rel))
        editor.triggerAsyncUpdate();
}

void PRTAudioEditor::handleAsyncUpdate()
{
    // The interface unlinks itself from this handler when it goes, so the pointer may be null
    // here.
    if (linkedInterface != nullptr)
        linkedInterface->deliverEvents();
}

void PRTAudioEditor::onParameterChanged(const PRT::ParameterEvent& event)
{
    if (event.parameterIndex < 0)
        return;
    const auto& hostIndices = processor.getParameterFactory().getHostIndexMap();
    // The engine's index is translated to the host's, the numbering that setParamValue and
    // getParameterDescription share with the page. A parameter without a host index is not
    // reported.
    const auto found = hostIndices.find(event.parameterIndex);
    if (found == hostIndices.end())
        return;
    // DynamicObject is reference-counted: the var made from this raw pointer below takes
    // ownership, so nothing here deletes it.
    auto* payload = new juce::DynamicObject();
    payload->setProperty("index", found->second);
    payload->setProperty("value", static_cast<double>(event.value));
    emit("juce::param", juce::var(payload));
}

// --- timer ---

bool PRTAudioEditor::isOtherProcessInFront() const
{
    // A platform without this function counts as having no other program in front, so the ticks go
    // on.
    return platform.isOtherProcessInFront && platform.isOtherProcessInFront();
}

void PRTAudioEditor::timerCallback()
{
    // Nothing while another program is in front or the page cannot be seen
    // (the host withdrew or minimised the window): the page then draws
    // nothing and costs nothing, and every one-shot event waits for the
    // first tick after.
    if (isOtherProcessInFront() || !browser.isPageShown())
        return;

    if (const auto frame = getDynamicData("draw.json"))
        emit("juce::draw", *frame);

    auto& pluginData = processor.getPluginData();
    // Taking the flags clears them, so this must stay below the early return. Taken while the page
    // is hidden, a change would be used up without reaching it. The same holds for the update
    // reply and the track name.
    if (pluginData.takeDirtyFlags() != 0)
        emit("juce::state", pluginData.toVar());

    if (detectStalls)
        sendStallState();

    // A refused reply still sends the event, with a void payload.
    if (const auto reply = processor.takeUpdateReply(); reply.isNotEmpty())
        emit("juce::versioncheck", readUpdateReply(reply));

    auto& trackData = processor.getTrackData();
    if (trackData.takeNameChanged())
        emit("juce::track", trackData.toVar());

    logStatistics();
}

std::optional<juce::var> PRTAudioEditor::pageStateToKeep(const juce::var& value, const char* what)
{
    std::string refusal;
    std::size_t clamped = 0;
    // The qualifier is needed: the member of the same name hides the free function inside this
    // class. A clamped state is logged but kept; a refused one comes back as nullopt, and the
    // caller then leaves the stored state alone.
    auto kept = QV::pageStateToKeep(value, refusal, clamped);
    const auto category = processor.getTrackData().getName().toStdString();
    if (!kept)
        logRefusal(processor.getLog(), std::string(what) + " from the page refused: " + refusal, category);
    else if (clamped > 0)
        logRefusal(processor.getLog(), std::string(what) + " from the page: " + clampedNote(clamped), category);
    return kept;
}

juce::var PRTAudioEditor::readUpdateReply(const juce::String& reply)
{
    std::string error;
    if (auto value = readOutsideJson(reply.toStdString(), updateReplyJsonLimits, error))
        return *value;
    logRefusal(processor.getLog(), "update reply refused: " + error, processor.getTrackData().getName().toStdString());
    return {};
}

void PRTAudioEditor::sendStallState()
{
    const auto& timing = processor.getBlockTiming();
    const double rate = timing.sampleRate.load(std::memory_order_relaxed);
    const double blockMs = rate > 0.0 ? timing.hostBlockSize.load(std::memory_order_relaxed) * 1000.0 / rate : 0.0;
    // A stall is more than five host blocks without a new one, but at least 10 ms. 512 samples at
    // 48000 Hz last 10.67 ms and give a limit of 53.3 ms; 64 samples last 1.33 ms, and five of
    // them, 6.67 ms, are raised to 10 ms. An unknown rate gives a block time of 0 and so 10 ms
    // too.
    const double limitMs = std::max(10.0, 5.0 * blockMs);
    const std::int64_t now = platform.now ? platform.now() : 0;
    const std::int64_t last = timing.lastBlockTime.load(std::memory_order_relaxed);
    const bool stalled = static_cast<double>(now) > limitMs + static_cast<double>(last);
    // Only changes are sent, not every tick. A page that asks later gets the current value from
    // getPluginState.
    if (stalled == isStalled)
        return;
    isStalled = stalled;
    auto* payload = new juce::DynamicObject();
    payload->setProperty("isBypassed", stalled);
    emit("juce::bypass", juce::var(payload));
}

void PRTAudioEditor::logStatistics()
{
    auto& statistics = processor.getProcessingStatistics();
    const int count = statistics.blockCount.load(std::memory_order_relaxed);
    // Returning here also skips the resets below, so the figures go on gathering until a row is
    // written.
    if (!processor.getLog().isEnabled() || count <= 0)
        return;
    const auto& timing = processor.getBlockTiming();
    const float speed = timing.averagePlaybackSpeed(platform.now ? platform.now() : 0);
    const auto load = [](const std::atomic<int>& v) { return juce::String(v.load(std::memory_order_relaxed)); };
    const juce::String row = "Processed " + juce::String(count) + " buffers:\t {" + load(statistics.minBlockLength) +
                             ", " + load(statistics.maxBlockLength) + "} samples in {" + load(statistics.minChannels) +
                             ", " + load(statistics.maxChannels) + "} channels, average playback speed of " +
                             formatHundredths(speed) + ", peaks [" +
                             formatHundredths(statistics.peakDecibels[0].load(std::memory_order_relaxed)) + ", " +
                             formatHundredths(statistics.peakDecibels[1].load(std::memory_order_relaxed)) + "]";
    processor.getLog().writeLog(row.toStdString(), LogLevel::debug, {});
    // Minima restart at INT_MAX and maxima at 0, so that the first length or channel count
    // compared with them can replace both. Peaks restart at the floor of -100 dB. The block count
    // is left as it is.
    statistics.minBlockLength.store(INT_MAX, std::memory_order_relaxed);
    statistics.maxBlockLength.store(0, std::memory_order_relaxed);
    statistics.minChannels.store(INT_MAX, std::memory_order_relaxed);
    statistics.maxChannels.store(0, std::memory_order_relaxed);
    statistics.peakDecibels[0].store(-100.0f, std::memory_order_relaxed);
    statistics.peakDecibels[1].store(-100.0f, std::memory_order_relaxed);
    // Restarted together with the figures above, so that the next row's average speed covers the
    // time since this row.
    processor.getBlockTiming().restartPlaybackSpeed(platform.now ? platform.now() : 0);
}

juce::String formatHundredths(float value)
{
    // Works on the float's exact value: 1.05f is stored as 1.0499999..., becomes 104 and prints as
    // "1.04".
    const double hundredths = std::trunc(static_cast<double>(value) * 100.0);
    // Written as a negated "less than" because NaN fails every comparison and so ends up here as
    // well. The bound keeps the cast below within long long, which reaches about 9.2e18.
    if (!(std::abs(hundredths) < 1e18))
        return juce::String(value); // not finite, or too large for the digits below
    const auto whole = static_cast<long long>(std::abs(hundredths));
    // The sign comes from the truncated number, not from the input: -0.004 becomes -0.0, which is
    // not below zero, and prints without a minus.
    const bool negative = hundredths < 0.0;
    juce::String fraction(whole % 100);
    // Without the padding 3.0625, which becomes 306, would print as "3.6" instead of "3.06".
    if (fraction.length() < 2)
        fraction = "0" + fraction;
    return (negative ? "-" : "") + juce::String(whole / 100) + "." + fraction;
}

} // namespace QV
