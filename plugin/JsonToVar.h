#pragma once

#include "plugin/core/state/PluginState.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <string>

namespace QV {

// A JSON value from outside as a juce::var: objects (members in their order),
// arrays, texts, numbers (whole numbers as integers), booleans; null as void.
// Nesting below maxDepth levels is left out (void), so no value from outside
// can make the conversion or JUCE's writer recurse without bound.
juce::var jsonToVar(const nlohmann::ordered_json& value, int maxDepth = maxOutsideJsonDepth);

// A UTF-8 text of any length as a juce::String.
juce::String fromUtf8(const std::string& text);

} // namespace QV
