#include "plugin/WebServices.h"

#include "plugin/core/services/DeviceIdentifier.h"
#include "plugin/core/state/DebugLog.h"
#include "plugin/core/services/CurlHttpTransport.h"
#include "plugin/UserDataLocation.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace QV {

Backend::Services makePlatformWebServices()
{
    Backend::Services services;
    // The same data folder and log as the processor's other per-user files.
    const UserDataLocation location = getUserDataLocation();
    DebugLog* log = location.log;
    services.log = [log](const std::string& message) { log->logError(message, "web"); };
    services.settings = loadWebServiceSettings(location.dataFolder, processEnvironment, services.log);

    services.transport = std::make_shared<CurlHttpTransport>();
    services.postToMessageThread = [](std::function<void()> call) { juce::MessageManager::callAsync(std::move(call)); };
    // Read only when a usage event goes out, and without starting a process
    // (JUCE's getUniqueDeviceID forks "cat" and "lscpu" inside the host).
    services.system.deviceId = DeviceIdSource(std::function<std::string()>(thisMachineDeviceIdentifier));
    services.system.hostName = juce::String(juce::PluginHostType().getHostDescription()).toStdString();
    services.system.osName = juce::SystemStats::getOperatingSystemName().toStdString();
    return services;
}

AnalyticsConfig analyticsConfigFrom(const WebServiceSettings& settings)
{
    return {settings.measurementId, settings.apiSecret};
}

} // namespace QV
