/*
 * Finds, creates and prepares a plug-in through JUCE's hosting classes. The two loaders differ in
 * the format object and the identifier they pass on; a shared helper does the rest and hands the
 * caller an instance that is ready for processBlock, or null with a reason in error.
 */
#include "HostedPlugin.h"

namespace vrbbench {

namespace {

std::unique_ptr<juce::AudioPluginInstance> instantiate(juce::AudioPluginFormat& format,
                                                       const juce::String& fileOrIdentifier, double rate, int block,
                                                       juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, fileOrIdentifier);
    if (types.isEmpty()) {
        error = "no " + format.getName() + " plug-in found for " + fileOrIdentifier;
        return nullptr;
    }
    auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
    if (instance == nullptr) {
        // The right-hand side is built before the assignment, so JUCE's own reason stays at the
        // end of the new message.
        error = "cannot create an instance of " + fileOrIdentifier + ": " + error;
        return nullptr;
    }

    // Starts from the plug-in's current layout and changes the first bus on each side. A plug-in
    // without inputs skips that side, and further buses keep their channel sets.
    auto layout = instance->getBusesLayout();
    if (layout.inputBuses.size() > 0)
        layout.inputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    if (layout.outputBuses.size() > 0)
        layout.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    if (!instance->setBusesLayout(layout)) {
        error = fileOrIdentifier + " refuses stereo in, stereo out";
        return nullptr;
    }
    // Enabling further buses can raise the channel totals above two, so callers size their buffers
    // from the instance's totals. Rate and block size are set before prepareToPlay, where the
    // plug-in may read them.
    instance->enableAllBuses();
    instance->setRateAndBufferSizeDetails(rate, block);
    instance->prepareToPlay(rate, block);
    return instance;
}

} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadVst3(const juce::File& bundle, double rate, int block,
                                                    juce::String& error)
{
    if (!bundle.isDirectory()) {
        error = "no such VST3 bundle: " + bundle.getFullPathName();
        return nullptr;
    }
    juce::VST3PluginFormat format;
    return instantiate(format, bundle.getFullPathName(), rate, block, error);
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2(const juce::String& uri, double rate, int block, juce::String& error)
{
    juce::LV2PluginFormat format;
    return instantiate(format, uri, rate, block, error);
}

void pumpMessages(int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }

} // namespace vrbbench
