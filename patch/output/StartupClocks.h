#pragma once

#include "runtime/Types.h"

namespace VRB {

// Clock ids of the output stage's start-up objects.
inline constexpr PRT::ClockId kStartupClockA = -871642103;
inline constexpr PRT::ClockId kStartupClockB = 892732297;

} // namespace VRB
