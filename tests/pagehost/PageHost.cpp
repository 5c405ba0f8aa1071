/*
 * Hosts the processor and its editor in one process and answers requests that arrive as lines of
 * JSON. A line goes to the web view peer first, and what the peer declines is then read as a
 * control request, so two protocols share one input and one writer. The constructor starts the
 * audio, openEditor creates the peer through a factory, and the destructor takes the editor down
 * before it stops the audio.
 */
#include "PageHost.h"

#include "patch/PatcherDescription.h"
#include "patch/prtmain.h"

#include <chrono>

namespace vrbtest {
namespace {

std::unique_ptr<VRBAudioProcessor> makeProcessor()
{
    const PRT::BinaryDataMap none;
    return std::make_unique<VRBAudioProcessor>(VRB::patcherDescription(), VRB::factoryPresets(),
                                               PRT::BinaryDataImpl(none), std::make_unique<VRB::prtmain>());
}

// The system's clock; this process's window is never behind another's, and
// the host is none that the page is told stalls of.
QV::EditorPlatform hostPlatform()
{
    QV::EditorPlatform platform;
    platform.now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    platform.isOtherProcessInFront = [] { return false; };
    platform.hostDetectsStalls = false;
    return platform;
}

} // namespace

PageHost::PageHost(StdioWebViewPeer::LineWriter writer)
    : writeLine(std::move(writer)), processor(makeProcessor()), player(*processor, 48000.0, 512)
{
    player.start();
}

PageHost::~PageHost()
{
    // The editor was built on the processor, so it goes while the processor still exists.
    editor.reset();
    player.stop();
}

void PageHost::openEditor()
{
    processor->editorOpened();
    // The web view calls this to get its peer. Until it has run, peer is null and receive treats a
    // line as a possible control request.
    const auto factory = [this] {
        auto made = std::make_unique<StdioWebViewPeer>(writeLine);
        peer = made.get();
        return made;
    };
    editor = std::make_unique<VRBAudioEditor>(*processor, processor->getCoreObject(),
                                              QV::WebView::Options().withPeer(factory), hostPlatform());
}

void PageHost::receive(const std::string& line)
{
    if (peer != nullptr && peer->receive(line))
        return;
    const auto request = juce::JSON::parse(juce::String::fromUTF8(line.data(), static_cast<int>(line.size())));
    if (!request.isObject() || request["type"].toString() != "control")
        return;
    // control returns an object in each branch, so the dynamic object is there to extend. The id
    // is copied as it came, so the sender can match replies to requests.
    auto reply = control(request);
    reply.getDynamicObject()->setProperty("type", "reply");
    reply.getDynamicObject()->setProperty("id", request["id"]);
    writeLine(juce::JSON::toString(reply, true).toStdString());
}

juce::var PageHost::control(const juce::var& request)
{
    const auto command = request["command"].toString();
    if (command == "parameter") {
        const auto index = processor->findParameterIndexByName(request["name"].toString());
        // The test is on the optional, not on the number, so a parameter at index 0 counts as
        // found.
        if (!index)
            return makeObject({{"value", juce::var()}});
        return makeObject({{"value", processor->getCoreObject().getParameterValue(*index)}});
    }
    // Without an editor this command falls through to the error reply at the end.
    if (command == "editorSize" && editor != nullptr)
        return makeObject({{"width", editor->getWidth()}, {"height", editor->getHeight()}});
    if (command == "programsFolder")
        return makeObject({{"path", juce::String(data.programs().string())}});
    if (command == "log")
        return makeObject({{"text", juce::String(data.logText())}});
    if (command == "signal") {
        // A kind other than "sine", a missing one included, gives silence and still answers ok.
        player.playSine(request["kind"].toString() == "sine");
        return makeObject({{"ok", true}});
    }
    return makeObject({{"error", "unknown command " + command}});
}

} // namespace vrbtest
