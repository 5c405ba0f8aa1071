/*
 * Holds the host's track name and channel counts for the page, with a mutex around the name and an
 * atomic flag for its changes.
 */
#include "plugin/TrackData.h"

namespace QV {

juce::var TrackData::toVar() const
{
    auto* object = new juce::DynamicObject();
    // getName locks for its copy alone; the mutex is not recursive, so don't hold it here.
    object->setProperty("name", getName());
    object->setProperty("numOutputChannels", numOutputChannels);
    object->setProperty("numInputChannels", numInputChannels);
    return juce::var(object);
}

juce::String TrackData::getName() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return name;
}

void TrackData::setName(const juce::String& newName)
{
    const std::lock_guard<std::mutex> lock(mutex);
    const bool changed = newName != name;
    if (changed)
        name = newName;
    nameChanged.store(changed);
}

} // namespace QV
