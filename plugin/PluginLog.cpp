#include "plugin/PluginLog.h"

#include "plugin/UserDataLocation.h"
#include "runtime/Logger.h"

namespace QV {

void logRefusal(DebugLog& log, const std::string& message, const std::string& category) noexcept
{
    try {
        PRT::console().log(PRT::Error, message.c_str());
    } catch (...) {
        // A logger that cannot take the line loses it; the caller goes on.
    }
    log.logError(message, category);
}

void logRefusal(const std::string& message, const std::string& category) noexcept
{
    DebugLog* log = nullptr;
    try {
        log = getUserDataLocation().log;
    } catch (...) {
    }
    logRefusal(log != nullptr ? *log : getDebugLog(), message, category);
}

} // namespace QV
