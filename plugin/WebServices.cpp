#include "plugin/WebServices.h"

#include "plugin/core/DebugLog.h"
#include "plugin/core/PosixHttpTransport.h"
#include "plugin/core/UserDataFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace QV {

Backend::Services makePlatformWebServices()
{
    Backend::Services services;
    services.log = [](const std::string& message) { getDebugLog().logError(message, "web"); };

    const auto base = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getFullPathName();
    const auto dataFolder = getAppDataFolder(std::filesystem::path(base.toStdString()));
    services.settings = loadWebServiceSettings(dataFolder, processEnvironment, services.log);

    services.transport = std::make_shared<PosixHttpTransport>();
    services.postToMessageThread = [](std::function<void()> call) {
        juce::MessageManager::callAsync(std::move(call));
    };
    services.system.deviceId = juce::SystemStats::getUniqueDeviceID().toStdString();
    services.system.hostName = juce::String(juce::PluginHostType().getHostDescription()).toStdString();
    services.system.osName = juce::SystemStats::getOperatingSystemName().toStdString();
    return services;
}

AnalyticsConfig analyticsConfigFrom(const WebServiceSettings& settings)
{
    return {settings.measurementId, settings.apiSecret};
}

} // namespace QV
