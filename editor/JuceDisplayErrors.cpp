#include "editor/JuceDisplayErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace QV {
namespace {

// Written on the message thread only while no guard lives; the handler may
// run on any thread that reads an X connection.
int guards = 0;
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
    auto* system = juce::XWindowSystem::getInstance();
    juceDisplay = system != nullptr ? system->getDisplay() : nullptr;
    if (juceDisplay != nullptr)
        previousHandler = juce::X11Symbols::getInstance()->xSetErrorHandler(dropJuceDisplayErrors);
}

JuceDisplayErrors::~JuceDisplayErrors()
{
    if (--guards > 0 || juceDisplay == nullptr)
        return;
    auto* symbols = juce::X11Symbols::getInstance();
    const XErrorHandler current = symbols->xSetErrorHandler(previousHandler);
    // A handler set over ours since stays, still passing errors to ours if
    // it chains them.
    if (current != dropJuceDisplayErrors) {
        symbols->xSetErrorHandler(current);
        return;
    }
    juceDisplay = nullptr;
    previousHandler = nullptr;
}

} // namespace QV
