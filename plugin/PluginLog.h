#pragma once

// The plug-in's one path for input it refuses or ignores (a bad description
// or preset list, a latency no int can hold, a refused state blob).

#include <string>

namespace QV {

class DebugLog;

// Writes `message` to the runtime's logger (PRT::console(), error level) and
// as an error row under `category` to the debug log of the current user data
// location (nothing there while that log is off). Message thread or the
// host's thread, never the audio thread. Never throws.
void logRefusal(const std::string& message, const std::string& category = {}) noexcept;
// The same with the debug log given (a processor's own).
void logRefusal(DebugLog& log, const std::string& message, const std::string& category = {}) noexcept;

} // namespace QV
