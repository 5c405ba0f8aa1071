#include "editor/JuceDisplayErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace QV {
namespace {

// Written on the message thread while no guard lives; the handler may run
// on any thread that reads an X connection.
int guards = 0;
// Whether ours is in the handlers' chain: it stays there, with what it
// passes errors on to, once another handler was set over it.
bool installed = false;
::Display* juceDisplay = nullptr;
XErrorHandler previousHandler = nullptr;

int dropJuceDisplayErrors(::Display* display, XErrorEvent* event)
{
    if (display == juceDisplay)
        return 0;
    return previousHandler != nullptr ? previousHandler(display, event) : 0;
}

} // namespace

JuceDisplayErrors::JuceDisplayErrors()
{
    if (guards++ > 0)
        return;
    juceDisplay = juce::XWindowSystem::getInstance()->getDisplay();
    if (juceDisplay != nullptr && !installed) {
        previousHandler = juce::X11Symbols::getInstance()->xSetErrorHandler(dropJuceDisplayErrors);
        installed = true;
    }
}

JuceDisplayErrors::~JuceDisplayErrors()
{
    if (--guards > 0 || !installed)
        return;
    auto* symbols = juce::X11Symbols::getInstance();
    const XErrorHandler current = symbols->xSetErrorHandler(previousHandler);
    // A handler set over ours since stays, and so does ours behind it: it
    // may pass errors on to ours.
    if (current != dropJuceDisplayErrors) {
        symbols->xSetErrorHandler(current);
        return;
    }
    installed = false;
    juceDisplay = nullptr;
    previousHandler = nullptr;
}

} // namespace QV
