#include "editor/JuceDisplayErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

#include <dlfcn.h>

namespace QV {
namespace {

// The message thread's count of the editors open.
int guards = 0;
// Whether ours is in the handlers' chain: it stays there, with what it
// passes errors on to, once another handler was set over it.
bool installed = false;
// JUCE's connection while an editor is open, else null: once the last one
// closed, JUCE may close it, and a connection opened later at its address
// is not JUCE's. Read by the handler on any thread that reads an X
// connection.
std::atomic<::Display*> juceDisplay{nullptr};
XErrorHandler previousHandler = nullptr;

int dropJuceDisplayErrors(::Display* display, XErrorEvent* event)
{
    if (display == juceDisplay.load(std::memory_order_relaxed))
        return 0;
    return previousHandler != nullptr ? previousHandler(display, event) : 0;
}

// Keeps this module mapped, with its statics, for the rest of the process:
// a handler set over ours may pass errors on to ours after the host has
// unloaded the plug-in (ModuleExit and dlclose), and a call into unmapped
// code would end the host. A module opened again with RTLD_NODELETE stays
// when the host's dlclose comes; RTLD_NOLOAD only finds it, never loads.
void keepModuleLoaded()
{
    static bool kept = false;
    Dl_info module{};
    if (!kept && ::dladdr(reinterpret_cast<void*>(&dropJuceDisplayErrors), &module) != 0 && module.dli_fname != nullptr)
        kept = ::dlopen(module.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

} // namespace

JuceDisplayErrors::JuceDisplayErrors()
{
    if (guards++ > 0)
        return;
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    juceDisplay = display;
    if (display != nullptr && !installed) {
        previousHandler = juce::X11Symbols::getInstance()->xSetErrorHandler(dropJuceDisplayErrors);
        installed = true;
    }
}

JuceDisplayErrors::~JuceDisplayErrors()
{
    if (--guards > 0)
        return;
    juceDisplay = nullptr;
    if (!installed)
        return;
    auto* symbols = juce::X11Symbols::getInstance();
    const XErrorHandler current = symbols->xSetErrorHandler(previousHandler);
    // A handler set over ours since stays, and so does ours behind it,
    // passing every error on: that handler may pass errors on to ours, also
    // once the host has unloaded the plug-in.
    if (current != dropJuceDisplayErrors) {
        symbols->xSetErrorHandler(current);
        keepModuleLoaded();
        return;
    }
    installed = false;
    previousHandler = nullptr;
}

} // namespace QV
