#pragma once

#include "editor/EditorPlatform.h"
#include "editor/JuceDisplayErrors.h"
#include "editor/JuceWebBrowserComponent.h"
#include "editor/UIConstrainer.h"
#include "editor/UIDimensions.h"
#include "plugin/JsonToVar.h"
#include "plugin/core/services/WebRequests.h"
#include "runtime/EventHandler.h"
#include "runtime/ParameterEventInterface.h"
#include "runtime/TestPeer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace PRT {
class CoreObject;
}

namespace QV {

class PRTAudioProcessor;

// The plug-in window: one browser view showing the page, kept at the
// product's fixed aspect ratio. It answers the page's native functions,
// relays the engine's parameter changes and, every 47 ms once the page has
// asked for its state and while the page can be seen, the processor's
// meters, restored state, stall state, update reply, track name and
// statistics row.
//
// Everything runs on the message thread except `onEventsPending`, which the
// parameter interface may call on the audio thread: it only raises a flag
// that a 10 ms message-thread timer of the editor turns into a delivery.
class PRTAudioEditor : public juce::AudioProcessorEditor,
                       public juce::AsyncUpdater,
                       public PRT::EventHandler,
                       public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 47;
    static constexpr int deliveryIntervalMs = 10;

    PRTAudioEditor(PRTAudioProcessor& processor, PRT::CoreObject& coreObject, WebView::Options options,
                   const UIDimensions& dimensions, EditorPlatform platform = makeSystemEditorPlatform());
    ~PRTAudioEditor() override;

    // Gives the browser the whole editor, stores the width as the
    // processor's UI width and logs the bounds.
    void resized() override;

    // Applies the stored UI width: the one size the window may have.
    void updateWindowSize();
    // Stores a width the page asked for, brought into the product's range
    // (none or less gives the default), and applies it.
    void setWindowWidth(int width);

    // Live data the page reads by name ("draw.json"); no value for others.
    virtual std::optional<juce::var> getDynamicData(const juce::String& name) = 0;

    void handleAsyncUpdate() override;
    void onEventsPending() override;
    void onParameterChanged(const PRT::ParameterEvent& event) override;
    void timerCallback() override;

    // The preset export's save dialog, asynchronous, opened on the system's
    // own dialog, starting at `defaultFile`.
    static std::unique_ptr<juce::FileChooser> createPresetExportChooser(const juce::File& defaultFile);
    // Writes the preset file of the current patch parameter values to `file`
    // (through a temporary file that then replaces it); gives false for an
    // empty path (cancelled) or when the file cannot be written, the old
    // file then staying as it was.
    bool writePresetExportFile(const juce::File& file);

protected:
    PRTAudioProcessor& processor;
    PRT::CoreObject& coreObject;

private:
    template <typename>
    friend struct PRT::TestPeer;

    using Arguments = juce::Array<juce::var>;
    using Completion = WebView::NativeFunctionCompletion;

    class DeliveryTimer : public juce::Timer
    {
    public:
        explicit DeliveryTimer(PRTAudioEditor& e) : editor(e) {}
        void timerCallback() override;

    private:
        PRTAudioEditor& editor;
    };

    WebView::Options withPageBridge(WebView::Options options);
    void emit(const juce::Identifier& eventId, const juce::var& payload);
    void logUi(const juce::String& message, const juce::String& category);

    // Native functions.
    juce::var setParamValue(const Arguments& arguments);
    juce::var setSettingValue(const Arguments& arguments);
    juce::var fitWindowInRectangle(const Arguments& arguments);
    juce::var getPluginState(const Arguments& arguments);
    // The page's description of the parameter `displayName`; void for a name
    // the processor does not know (its log line appended to unknownLines)
    // and for a parameter the host does not see.
    juce::var getParameterDescription(const juce::String& displayName, std::string& unknownLines);
    void exportPluginPreset(Completion completion);

    // The state to keep for a state from the page ("setState",
    // "setUIState"): its form as the next saved state gives it back, numbers
    // that no saved state can hold clamped, with a line in the log
    // (pageStateToKeep). Nothing for one that the next saved state could not
    // carry back: the reason is logged, and the native answers false.
    std::optional<juce::var> pageStateToKeep(const juce::var& value, const char* what);

    bool isOtherProcessInFront() const;
    // The update service's reply for the page: the value readOutsideJson
    // reads within updateReplyJsonLimits, or void (the reason logged).
    juce::var readUpdateReply(const juce::String& reply);
    void sendStallState();
    void logStatistics();

    JuceDisplayErrors juceDisplayErrors;
    std::unique_ptr<PRT::ParameterEventInterface> parameterInterface;
    JuceWebBrowserComponent browser;
    bool isStalled = false;
    bool detectStalls = false;
    UIConstrainer constrainer;
    UIDimensions dimensions;
    std::unique_ptr<juce::FileChooser> presetChooser;

    EditorPlatform platform;
    std::atomic<bool> eventsPending{false};
    DeliveryTimer deliveryTimer{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PRTAudioEditor)
};

// The bounds of the update service's reply: no longer than the transport
// keeps, nested no deeper than any JSON from outside.
inline constexpr OutsideJsonLimits updateReplyJsonLimits{maxUpdateReplyBytes, maxOutsideJsonDepth};

// A float as text with two digits after the point, truncated toward zero
// (1.239 gives "1.23", -0.5 "-0.50"); a value that truncates to zero is
// "0.00" whatever its sign.
juce::String formatHundredths(float value);

} // namespace QV
