#pragma once

#include <functional>
#include <mutex>

namespace PRT {

enum LogLevel : int { Info = 0, Warning = 1, Error = 2 };

// Turns a level and a text into one line, for a client's callback or, when
// none is set, for standard output. Not for the audio thread.
class Logger {
public:
    using OutputCallback = std::function<void(LogLevel level, const char* message)>;

    virtual ~Logger() = default;
    virtual void log(LogLevel level, const char* message) = 0;
    virtual void setOutputCallback(OutputCallback) {}
};

class LoggerImpl final : public Logger {
public:
    void log(LogLevel level, const char* message) override;
    void setOutputCallback(OutputCallback callback) override;

private:
    std::mutex mutex_;
    OutputCallback callback_;
};

// The process's one logger.
Logger& console();

// The level prefixes: "[INFO]", "[WARNING]", "[ERROR]".
const char* logLevelPrefix(LogLevel level) noexcept;

} // namespace PRT
