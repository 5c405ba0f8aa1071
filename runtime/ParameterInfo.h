#pragma once

#include "runtime/Types.h"

#include <cstdint>

namespace PRT {

enum ParameterType : std::int32_t {
    ParameterTypeNumber = 0,
    ParameterTypeBang = 1,
    ParameterTypeList = 2,
    ParameterTypeSignal = 3
};
enum IOType : std::int32_t { IOTypeInput = 0, IOTypeOutput = 1, IOTypeUndefined = 2 };

// Description of one parameter. The caller initialises the record;
// `getParameterInfo` writes only the fields it knows, the rest keep the
// caller's values.
struct ParameterInfoRecord {
    std::int32_t type = ParameterTypeNumber;
    std::int32_t ioType = IOTypeUndefined;
    double min = 0;
    double max = 1;
    double initialValue = 0;
    double exponent = 1;
    std::int32_t steps = 0;
    bool debug = false;
    bool saveable = true;
    bool transmittable = true;
    bool initialized = true;
    bool visible = true;
    const char** enumValues = nullptr;
    const char* displayName = "";
    const char* unit = "";
    SignalIndex signalIndex = INVALID_SIGNAL_INDEX;
};

} // namespace PRT
