#pragma once

// The product processor with its editor, for the harnesses of what the page,
// the web view program and the update service send: the real processor and
// patch, the real editor and web view on a browser engine the harness gives,
// in a temporary per-user data folder with the log off. Nothing leaves the
// process: the web services send nothing, the editor's process launcher
// starts nothing, and without an X display no browser program is started
// and no dialog shown.
//
// Made once per process on the harness's thread, which becomes JUCE's message
// thread; every call belongs to that thread.

#include "editor/VRBAudioEditor.h"
#include "FakeWebViewPeer.h"
#include "editor/webview/WebView.h"
#include "plugin/VRBAudioProcessor.h"
#include "support/DataFolderFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string>

namespace fuzzsupport {

class ProductEditor {
public:
    explicit ProductEditor(QV::WebView::PeerFactory peerFactory);
    ~ProductEditor();

    VRBAudioProcessor& getProcessor() noexcept { return *processor; }
    VRBAudioEditor& getEditor() noexcept { return *editor; }
    const std::filesystem::path& getDataFolder() const noexcept { return data.dataFolder; }

    // Puts back what one input may have changed and the next must not see:
    // the page's UI and plug-in states empty, the programs folder holding
    // just the one program written at the start.
    void startInput();

    // What the message thread runs after a call from outside: the engine's
    // parameter events delivered to the editor, then one tick of its timer
    // (meters, states, update reply, track name).
    void runMessageThreadWork();

    // What goes wrong when the state the plug-in saves now is loaded and
    // saved again, as a host does with a session: the reason its reader
    // refuses it, or the first place where the state saved after loading it
    // differs from it. Nothing when it comes back byte for byte. The
    // processor is left holding that state.
    std::optional<std::string> savedStateRoundTripFault();

private:
    // Runs first: clears the display and the web services' variables.
    struct QuietEnvironment {
        QuietEnvironment();
    };

    QuietEnvironment environment;
    juce::ScopedJuceInitialiser_GUI juce;
    testsupport::TestDataFolder data{false};
    std::unique_ptr<QV::ScopedUserDataLocation> scope = data.scope();
    std::unique_ptr<VRBAudioProcessor> processor;
    std::unique_ptr<VRBAudioEditor> editor;
    std::string programFileName;
    std::string programBytes;
};

// The product editor on a fake browser engine whose record shows what the
// editor sends the page: the harnesses of what the page and the update
// service send share it. Made on first use, once per process.
struct FakePageProduct {
    std::shared_ptr<QV::testing::FakePeerRecord> page = std::make_shared<QV::testing::FakePeerRecord>();
    ProductEditor product{QV::testing::FakeWebViewPeer::factory(page)};
};

inline FakePageProduct& fakePageProduct()
{
    static FakePageProduct made;
    return made;
}

// Whether any string in `text`, read as JUCE's JSON reader reads strings
// (in double or single quotes, with its escapes), holds the name of the
// preset export's native, "exportPluginPreset"; with `levels` above 1 the
// strings' own text is searched the same way (a page message inside a
// frame). Reads the text once per level; never fails.
//
// The harnesses leave such inputs out: the preset export opens the system's
// save dialog, which needs a display, and a page never runs without one.
bool mentionsPresetExport(const juce::String& text, int levels = 1);

} // namespace fuzzsupport
