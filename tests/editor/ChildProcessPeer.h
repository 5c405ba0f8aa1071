#pragma once

#include "editor/webview/ChildProcessWebViewPeer.h"

// What the editor tests do to a browser-program peer: give one without a
// program a client or a socket as start() would, and hand it a frame header as
// its reader thread would; read the process id of the program a peer started.
// The one definition for every test file of the program.
template <>
struct PRT::TestPeer<QV::ChildProcessWebViewPeer>
{
    static void setClient(QV::ChildProcessWebViewPeer& peer, QV::WebViewPeer::Client& client) { peer.client = &client; }
    // The peer owns the socket from now on.
    static void attach(QV::ChildProcessWebViewPeer& peer, int socket)
    {
        peer.socket = socket;
        peer.writer = std::make_unique<QV::FrameWriter>(socket);
    }
    static void handleFrame(QV::ChildProcessWebViewPeer& peer, const std::string& header) { peer.handleFrame(header); }
    static pid_t processId(const QV::ChildProcessWebViewPeer& peer) { return peer.processId; }
};
