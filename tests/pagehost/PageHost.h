#pragma once

#include "SignalPlayer.h"
#include "StdioWebViewPeer.h"

#include "editor/VRBAudioEditor.h"
#include "plugin/VRBAudioProcessor.h"
#include "support/DataFolderFixture.h"

#include <memory>
#include <string>

namespace vrbtest {

// The product as a host runs it, for a page driven from outside: the real
// processor on the real patch with a temporary data folder (log on), its
// audio played at real-time pace by a `SignalPlayer`, and the real editor
// whose browser engine is a `StdioWebViewPeer` writing through `writeLine`.
//
// Besides the peer's lines, `receive` takes the harness's own requests
// {"type": "control", "id": int, "command": ..., ...} and answers each with
// {"type": "reply", "id": the request's id, ...}:
//   "parameter" {"name"}   "value": the engine's plain value of the
//                          parameter of that display name (null if none)
//   "editorSize"           "width", "height": the editor's size
//   "programsFolder"       "path": the user programs folder
//   "log"                  "text": the debug log so far
//   "signal" {"kind"}      plays "sine" or "silence"; "ok": true
// Unknown requests are answered with "error".
//
// Everything but the audio belongs to the message thread.
class PageHost {
public:
    explicit PageHost(StdioWebViewPeer::LineWriter writer);
    ~PageHost();

    // Opens the editor as a host does when the user opens the window.
    void openEditor();
    void receive(const std::string& line);

private:
    juce::var control(const juce::var& request);

    StdioWebViewPeer::LineWriter writeLine;
    testsupport::TestDataFolder data{true};
    std::unique_ptr<QV::ScopedUserDataLocation> scope = data.scope();
    std::unique_ptr<VRBAudioProcessor> processor;
    SignalPlayer player;
    StdioWebViewPeer* peer = nullptr; // owned by the editor's web view
    std::unique_ptr<VRBAudioEditor> editor;
};

} // namespace vrbtest
