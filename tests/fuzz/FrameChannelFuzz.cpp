// The frames the web view program sends on its socket, read as the plug-in
// reads them (QV::readFrame, here from a memory file holding the input) and
// each handed to the browser engine's frame handler
// (ChildProcessWebViewPeer::handleFrame), which serves resource requests
// from the product's resource provider, passes page messages to the editor's
// natives and reports loaded pages. The peer belongs to the real editor's
// web view; without an X display it starts no program, and what it would
// send back goes nowhere. Frames that call the preset export are left out
// (its dialog needs a display). Whatever the frames store, the state the
// plug-in then saves loads and saves again byte for byte.

#include "FuzzCheck.h"
#include "ProductEditor.h"

#include "editor/webview/ChildProcessWebViewPeer.h"
#include "editor/webview/FrameChannel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

template <>
struct PRT::TestPeer<QV::ChildProcessWebViewPeer> {
    static void handleFrame(QV::ChildProcessWebViewPeer& peer, const std::string& header) { peer.handleFrame(header); }
};

namespace {

struct Harness {
    QV::ChildProcessWebViewPeer* peer = nullptr;
    fuzzsupport::ProductEditor product{[this] {
        auto made =
            std::make_unique<QV::ChildProcessWebViewPeer>(std::filesystem::path("/nonexistent/vrb-webview-host"));
        peer = made.get();
        return made;
    }};
    int stream = ::memfd_create("vrb-fuzz-frames", MFD_CLOEXEC);
};

Harness& harness()
{
    static Harness h;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (harness().stream < 0 || harness().peer == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Harness& h = harness();
    if (::ftruncate(h.stream, 0) != 0 ||
        (size > 0 && ::pwrite(h.stream, data, size, 0) != static_cast<ssize_t>(size)) ||
        ::lseek(h.stream, 0, SEEK_SET) != 0)
        std::abort();

    h.product.startInput();
    QV::Frame frame;
    while (QV::readFrame(h.stream, frame))
        if (!fuzzsupport::mentionsPresetExport(
                juce::String::fromUTF8(frame.header.data(), static_cast<int>(frame.header.size())), 2))
            PRT::TestPeer<QV::ChildProcessWebViewPeer>::handleFrame(*h.peer, frame.header);
    h.product.runMessageThreadWork();
    if (const auto fault = h.product.savedStateRoundTripFault())
        fuzzsupport::check(false, "after these frames, " + *fault);
    return 0;
}
