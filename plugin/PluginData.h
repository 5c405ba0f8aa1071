#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace QV {

// What the page and the state blob carry beside the patch: the page's UI
// state and plug-in state (opaque values), the program record, the skin and
// the editor width. The message thread writes these while the host may be
// saving the state on its own thread: the values are guarded, kept as deep
// copies that nobody else holds, and handed out as deep copies.
class PluginData
{
public:
    // Bit 0 of the dirty flags: a restore brought a plug-in state.
    static constexpr std::uint8_t pluginStateRestored = 1;

    virtual ~PluginData() = default;

    // {"state", "uiState"}.
    virtual juce::var toVar() const;

    std::uint8_t takeDirtyFlags() noexcept { return dirtyFlags.exchange(0); }
    void setDirtyFlags(std::uint8_t flags) noexcept { dirtyFlags.fetch_or(flags); }

    juce::var getUIState() const;
    void setUIState(const juce::var& state);
    juce::var getPluginState() const;
    void setPluginState(const juce::var& state);

    // The program record: type (0 factory, 1 user), index (-1 for user
    // programs), name and values (an object of base name -> number, void or
    // false). Starts as factory program 0, "Factory/Default", no values.
    void setProgramInfo(int type, int index, const juce::String& name);
    void setProgramValues(const juce::var& values);
    // {"type", "index", "name", "values"}.
    juce::var getProgramVar() const;
    // Missing members read as 0, 0, "" and void.
    void setProgramFromVar(const juce::var& program);

    int getSkin() const noexcept { return skin.load(std::memory_order_relaxed); }
    void setSkin(int value) noexcept { skin.store(value, std::memory_order_relaxed); }
    int getEditorWidth() const noexcept { return editorWidth.load(std::memory_order_relaxed); }
    void setEditorWidth(int value) noexcept { editorWidth.store(value, std::memory_order_relaxed); }

private:
    std::atomic<std::uint8_t> dirtyFlags{0};
    mutable std::mutex mutex;
    // Guarded by mutex.
    juce::var uiState;
    juce::var pluginState;
    int programType = 0;
    int programIndex = 0;
    juce::String programName{"Factory/Default"};
    juce::var programValues;

    std::atomic<int> skin{0};
    std::atomic<int> editorWidth{0};
};

} // namespace QV
