#pragma once

namespace QV {

// While one lives (one per open editor), X errors on JUCE's own Xlib
// connection are dropped instead of reaching the host's error handler; the
// errors of every other connection still go to the handler that was there
// before. JUCE looks up its windows' parents on every ConfigureNotify of the
// desktop, and a parent the window manager destroys meanwhile (the host's
// window frame, as the host hides the window) fails that request with
// BadWindow. A plug-in's JUCE installs no handler of its own, so the error
// reaches the host's, which in GTK hosts and in Xlib's default ends the
// host. JUCE's own requests need no handler: it checks their results. Once
// the last editor closed, ours is taken out of the handlers' chain, or,
// when another handler was set over it meanwhile, stays in it dropping
// nothing, and keeps the plug-in's module loaded for the rest of the
// process (that handler may pass errors on to ours after the host unloaded
// the module). No effect without a display. Message thread.
class JuceDisplayErrors
{
public:
    JuceDisplayErrors();
    ~JuceDisplayErrors();
    JuceDisplayErrors(const JuceDisplayErrors&) = delete;
    JuceDisplayErrors& operator=(const JuceDisplayErrors&) = delete;
};

} // namespace QV
