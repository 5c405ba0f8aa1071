/*
 * Keeps the page's values and the program record behind one mutex. Setters that take a var clone
 * it before locking and then swap it in, while getters clone under the lock. The program record is
 * read by getProgramVar and replaced by setProgramFromVar under a single lock, so its four fields
 * stay consistent with each other.
 */
#include "plugin/PluginData.h"

#include <utility>

namespace QV {

juce::var PluginData::toVar() const
{
    auto* object = new juce::DynamicObject();
    // Each getter takes the mutex itself, so this method must not hold it: std::mutex is not
    // recursive.
    object->setProperty("state", getPluginState());
    object->setProperty("uiState", getUIState());
    return juce::var(object);
}

juce::var PluginData::getUIState() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return uiState.clone();
}

void PluginData::setUIState(const juce::var& state)
{
    // Declared before the lock, the copy outlives it: after the swap it holds the old value, which
    // is released only once the mutex is free.
    juce::var copy = state.clone();
    const std::lock_guard<std::mutex> lock(mutex);
    std::swap(uiState, copy);
}

juce::var PluginData::getPluginState() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return pluginState.clone();
}

void PluginData::setPluginState(const juce::var& state)
{
    juce::var copy = state.clone();
    const std::lock_guard<std::mutex> lock(mutex);
    std::swap(pluginState, copy);
}

void PluginData::setProgramInfo(int type, int index, const juce::String& name)
{
    // The program's values stay as they were; setProgramValues replaces them separately.
    const std::lock_guard<std::mutex> lock(mutex);
    programType = type;
    programIndex = index;
    programName = name;
}

void PluginData::setProgramValues(const juce::var& values)
{
    juce::var copy = values.clone();
    const std::lock_guard<std::mutex> lock(mutex);
    std::swap(programValues, copy);
}

juce::var PluginData::getProgramVar() const
{
    auto* object = new juce::DynamicObject();
    const std::lock_guard<std::mutex> lock(mutex);
    object->setProperty("type", programType);
    object->setProperty("index", programIndex);
    object->setProperty("name", programName);
    object->setProperty("values", programValues.clone());
    return juce::var(object);
}

void PluginData::setProgramFromVar(const juce::var& program)
{
    // For example, {"index": 3} gives type 0, index 3, an empty name and void values; nothing of
    // the old record remains.
    const int type = program.getProperty("type", 0);
    const int index = program.getProperty("index", 0);
    const juce::String name = program.getProperty("name", juce::String()).toString();
    juce::var values = program.getProperty("values", juce::var()).clone();
    const std::lock_guard<std::mutex> lock(mutex);
    programType = type;
    programIndex = index;
    programName = name;
    std::swap(programValues, values);
}

} // namespace QV
