#pragma once

#include <cstdint>

namespace PRT {

// Times inside the runtime and the patch are milliseconds of engine time.
using MillisecondsTime = double;
using ParameterIndex = std::int64_t;
using ParameterValue = double;
using SampleValue = double;
using SignalIndex = std::uint64_t;
using Index = std::uint64_t;
using ClockId = std::int64_t;
using OutletIndex = std::uint64_t;
using DataRefIndex = std::uint64_t;
using MidiPort = std::int32_t;

inline constexpr ParameterIndex INVALID_INDEX = -1;
inline constexpr SignalIndex INVALID_SIGNAL_INDEX = ~SignalIndex{0};

// Milliseconds per sample before the engine has been prepared (1000 / 44100
// rounded to 11 significant digits).
inline constexpr double kDefaultMsPerSample = 0.02267573696;

} // namespace PRT
