#pragma once

#include "editor/webview/EmbeddedWindow.h"
#include "editor/webview/FrameWriter.h"
#include "editor/webview/WebViewPeer.h"
#include "runtime/TestPeer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <memory>
#include <thread>

#include <sys/types.h>

namespace QV {

// The system's browser engine: the program vrb-webview-host (WebKitGTK) in
// a process of its own, started without a shell by posix_spawn, its window
// put by the program into an `EmbeddedWindow` of this peer (which the
// program sizes, maps and unmaps itself: this process makes no request on
// the program's windows), its messages framed on a socket pair. A reader
// thread takes the program's frames and hands each to the message thread,
// where it is acted on only while this peer still exists. The program's
// frames are outside input: a header that readOutsideJson refuses, or that
// is not an object with a text "type", is dropped with the reason in the
// log. Frames to the program go through a FrameWriter, so the message thread
// never waits for the program; while the program does not read, frames
// beyond the writer's queue are dropped and the log says so.
//
// The page is shown while the web view gives it an area and the embedding
// can be seen on the screen; otherwise the program is told to hide it (0 x
// 0), and the browser engine then stops drawing it.
//
// Without an X display the peer shows nothing and answers nothing. When the
// program cannot be started, or ends while the peer lives (it crashed or
// was killed), the embedding is hidden and the client is told
// (`pageEngineEnded`). A new peer starts a new program, and so does this
// one when the host's window is hidden and shown again (hosts that close a
// plug-in's window by hiding it), telling the client
// (`pageEngineRestarted`). The destructor (message thread) closes the
// socket, which ends the program, hands the program to the module's
// `ProgramReaper` (which kills it when it has not ended two seconds later,
// and reaps it) without waiting for it, and only then destroys the
// embedding. The program runs in a session and process group of its own,
// with every process under it (WebKit's): the reaper kills that group
// when the program has ended or is killed, so none of them is left
// running, whatever state the program left them in.
class ChildProcessWebViewPeer : public WebViewPeer
{
public:
    explicit ChildProcessWebViewPeer(std::filesystem::path program);
    ~ChildProcessWebViewPeer() override;

    // "vrb-webview-host" in the folder of the module (shared object or
    // program) that holds this code.
    static std::filesystem::path findProgramBesideThisModule();

    void start(Client& client, const Setup& setup) override;
    juce::Component* getEmbeddingComponent() noexcept override { return embedding.get(); }
    void goToURL(const juce::String& url) override;
    void setPageBounds(juce::Rectangle<int> bounds) override;
    bool isShowingPage() const noexcept override;
    void sendToPage(const juce::String& json) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    // Starts the program in the socket window and gives it the setup, the
    // page's URL and size; reports the end when it cannot start.
    void startProgram();
    // Closes the socket, which ends the program, waits for the reader
    // thread, and hands the program to the reaper.
    void stopProgram();
    void send(const juce::var& header, const void* body = nullptr, size_t bodySize = 0);
    void sendBounds();
    void visibilityChanged();
    // `from`: the program's generation (frames of an earlier one are dropped).
    void readFrames(const std::weak_ptr<ChildProcessWebViewPeer*>& alive, int from);
    void handleFrame(const std::string& header);
    void programEnded();

    std::filesystem::path program;
    Client* client = nullptr;
    Setup setup;
    juce::String url;
    std::unique_ptr<EmbeddedWindow> embedding;
    juce::Rectangle<int> pageBounds;
    juce::Point<int> sentSize{-1, -1};
    int generation = 0; // programs started
    bool ended = false;
    bool windowHiddenSinceEnd = false;
    int socket = -1;
    pid_t processId = -1;
    std::unique_ptr<FrameWriter> writer;
    // Frames dropped since the last one the writer took (message thread).
    std::size_t droppedFrames = 0;
    std::thread reader;
    std::shared_ptr<ChildProcessWebViewPeer*> liveness;

    JUCE_DECLARE_NON_COPYABLE(ChildProcessWebViewPeer)
};

} // namespace QV
