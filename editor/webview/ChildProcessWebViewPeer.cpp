#include "editor/webview/ChildProcessWebViewPeer.h"

#include "WebViewResources.h"
#include "editor/webview/FrameChannel.h"
#include "editor/webview/ProgramReaper.h"
#include "plugin/JsonToVar.h"
#include "plugin/PluginLog.h"

#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace QV {
namespace {

constexpr int programSocketFd = 3;

juce::var object(std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty(name, value);
    return juce::var(o);
}

bool hasDisplay()
{
    // JUCE lists no display when it could not open the X server.
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

} // namespace

ChildProcessWebViewPeer::ChildProcessWebViewPeer(std::filesystem::path p)
    : program(std::move(p)), liveness(std::make_shared<ChildProcessWebViewPeer*>(this))
{}

ChildProcessWebViewPeer::~ChildProcessWebViewPeer()
{
    liveness.reset();
    stopProgram();
    // The program may still be ending, or not end at all (the reaper kills
    // it later). The embedding frees the program's windows first, ending
    // its X connection with them, and then the socket window: the socket
    // window goes last, so the program never finds its parent destroyed
    // under it.
    embedding.reset();
}

void ChildProcessWebViewPeer::stopProgram()
{
    // Shut, the socket ends the program, the writer's write in progress and
    // the reader's read, so neither join waits for the program.
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
    writer.reset();
    if (reader.joinable())
        reader.join();
    if (socket >= 0)
        ::close(socket);
    socket = -1;
    ProgramReaper::shared().handOver(processId);
    processId = -1;
}

std::filesystem::path ChildProcessWebViewPeer::findProgramBesideThisModule()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&ChildProcessWebViewPeer::findProgramBesideThisModule), &info) == 0 ||
        info.dli_fname == nullptr)
        return {};
    return std::filesystem::path(info.dli_fname).parent_path() / "vrb-webview-host";
}

void ChildProcessWebViewPeer::start(Client& c, const Setup& s)
{
    client = &c;
    setup = s;
    if (!hasDisplay())
        return;
    embedding = std::make_unique<EmbeddedWindow>();
    if (embedding->getSocketWindow() == 0) {
        embedding.reset();
        return;
    }
    embedding->setVisible(true);
    embedding->onVisibilityChanged = [this] { visibilityChanged(); };
    startProgram();
}

void ChildProcessWebViewPeer::startProgram()
{
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        programEnded();
        return;
    }
    // The program's end becomes its descriptor 3 (dup2 clears close-on-exec
    // there); no other descriptor of the host above 2 reaches the program.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], programSocketFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, programSocketFd + 1);
    // A process group of its own, whose id is the program's: every process
    // it and WebKit start is in it, and the reaper ends them with it, also
    // those it leaves behind when it is killed. It stays in the host's
    // session: a session of its own would also be a scheduling group of its
    // own (Linux's autogroup), which changes how the page and the host share
    // a busy machine.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const std::string path = program.string();
    const std::string fdText = std::to_string(programSocketFd);
    std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(fdText.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    if (spawned != 0) {
        ::close(sockets[0]);
        logRefusal("web view program " + path + " cannot be started: " + std::strerror(spawned));
        programEnded();
        return;
    }
    processId = pid;
    socket = sockets[0];
    writer = std::make_unique<FrameWriter>(socket);
    ++generation;

    int backendSize = 0;
    const char* backend = WebViewResources::getNamedResource("juce_backend_js", backendSize);
    send(object({{"type", "start"},
                 {"socketWindow", static_cast<juce::int64>(embedding->getSocketWindow())},
                 {"initialisationData", setup.initialisationDataJson},
                 {"backend", juce::String::fromUTF8(backend, backendSize)},
                 {"developerExtras", setup.developerExtras},
                 {"contentSecurityPolicy", setup.contentSecurityPolicy}}));
    if (url.isNotEmpty())
        send(object({{"type", "navigate"}, {"url", url}}));
    sentSize = {-1, -1};
    sendBounds();
    reader = std::thread(
        [this, alive = std::weak_ptr<ChildProcessWebViewPeer*>(liveness), g = generation] { readFrames(alive, g); });
}

void ChildProcessWebViewPeer::goToURL(const juce::String& newURL)
{
    url = newURL;
    send(object({{"type", "navigate"}, {"url", url}}));
}

void ChildProcessWebViewPeer::setPageBounds(juce::Rectangle<int> bounds)
{
    pageBounds = bounds;
    sendBounds();
}

bool ChildProcessWebViewPeer::isShowingPage() const noexcept
{
    return !ended && embedding != nullptr && embedding->isSeen() && !pageBounds.isEmpty();
}

void ChildProcessWebViewPeer::visibilityChanged()
{
    if (!ended) {
        sendBounds();
        return;
    }
    // The program has ended. A host that closes its window by hiding it
    // keeps this peer: showing the window again starts a new program.
    if (!embedding->isWindowShown()) {
        windowHiddenSinceEnd = true;
    } else if (windowHiddenSinceEnd) {
        ended = false;
        embedding->setVisible(true);
        startProgram();
        if (!ended)
            client->pageEngineRestarted();
    }
}

void ChildProcessWebViewPeer::sendBounds()
{
    // The page fills the socket window, in the screen's pixels; 0 x 0 hides
    // it, and the engine stops drawing it.
    const auto size = isShowingPage() ? embedding->getPixelSize() : juce::Point<int>();
    if (size == sentSize)
        return;
    sentSize = size;
    send(object({{"type", "bounds"}, {"width", size.getX()}, {"height", size.getY()}}));
}

void ChildProcessWebViewPeer::sendToPage(const juce::String& json) { send(object({{"type", "page"}, {"text", json}})); }

void ChildProcessWebViewPeer::send(const juce::var& header, const void* body, size_t bodySize)
{
    if (writer == nullptr)
        return;
    const auto posted = writer->post(juce::JSON::toString(header, true).toStdString(), body, bodySize);
    if (posted == FrameWriter::Posted::queued) {
        if (droppedFrames > 0)
            logRefusal("web view program reads again; " + std::to_string(droppedFrames) + " frames to it were dropped");
        droppedFrames = 0;
    } else if (posted == FrameWriter::Posted::queueFull) {
        if (droppedFrames++ == 0)
            logRefusal("web view program is not reading: frames to it are dropped");
    } else if (posted == FrameWriter::Posted::tooLarge) {
        logRefusal("frame to the web view program dropped: larger than a frame may be");
    }
}

void ChildProcessWebViewPeer::readFrames(const std::weak_ptr<ChildProcessWebViewPeer*>& alive, int from)
{
    // Frames of a program that has since been replaced are dropped.
    Frame frame;
    while (readFrame(socket, frame)) {
        juce::MessageManager::callAsync([alive, from, header = std::move(frame.header)] {
            if (const auto peer = alive.lock(); peer != nullptr && (*peer)->generation == from)
                (*peer)->handleFrame(header);
        });
    }
    // The program closed its end: it ended, or the destructor shut the
    // socket (then nothing is alive to be told).
    juce::MessageManager::callAsync([alive, from] {
        if (const auto peer = alive.lock(); peer != nullptr && (*peer)->generation == from)
            (*peer)->programEnded();
    });
}

void ChildProcessWebViewPeer::programEnded()
{
    if (ended)
        return;
    ended = true;
    if (processId > 0)
        logRefusal("web view program ended while its page was open; the page is no longer shown");
    stopProgram();
    // Its windows stayed (the program keeps them when it dies, so that a
    // host walking its window tree never finds one gone midway); they go
    // now. The socket window stays, hidden, to learn when the host shows
    // the window again.
    windowHiddenSinceEnd = false;
    if (embedding != nullptr) {
        embedding->releaseChildren();
        embedding->setVisible(false);
    }
    client->pageEngineEnded();
}

void ChildProcessWebViewPeer::handleFrame(const std::string& text)
{
    std::string error;
    const auto read = readOutsideJson(text, {maxFrameHeaderBytes, maxOutsideJsonDepth}, error);
    if (!read || !read->isObject() || !(*read)["type"].isString()) {
        logRefusal("frame from the web view program refused: " +
                   (read ? std::string("not an object with a text \"type\"") : error));
        return;
    }
    const auto& header = *read;
    const auto type = header["type"].toString();
    if (type == "request") {
        const auto resource = client->resourceRequested(header["path"].toString());
        const auto reply = object({{"type", "resource"},
                                   {"id", header["id"]},
                                   {"found", resource.has_value()},
                                   {"mime", resource ? resource->mimeType : juce::String()}});
        if (resource)
            send(reply, resource->data.data(), resource->data.size());
        else
            send(reply);
    } else if (type == "message") {
        client->messageFromPage(header["text"].toString());
    } else if (type == "loaded") {
        client->pageLoaded(header["url"].toString());
    }
}

} // namespace QV
