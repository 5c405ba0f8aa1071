#include "runtime/Logger.h"

#include <cstdio>
#include <string>

namespace PRT {

const char* logLevelPrefix(LogLevel level) noexcept
{
    switch (level) {
    case Warning:
        return "[WARNING]";
    case Error:
        return "[ERROR]";
    case Info:
    default:
        return "[INFO]";
    }
}

void LoggerImpl::log(LogLevel level, const char* message)
{
    const char* text = message != nullptr ? message : "";
    OutputCallback callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback = callback_;
    }
    if (callback) {
        callback(level, text);
        return;
    }
    // Each line is printed with its own line feed on top of the one the line
    // already carries, so messages are separated by an empty line.
    std::string line = logLevelPrefix(level);
    line += '\t';
    line += text;
    line += '\n';
    std::printf("%s\n", line.c_str());
}

void LoggerImpl::setOutputCallback(OutputCallback callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
}

Logger& console()
{
    static LoggerImpl logger;
    return logger;
}

} // namespace PRT
