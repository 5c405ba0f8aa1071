#pragma once

#include "plugin/core/state/PluginState.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace QV {

// A JSON value from outside as a juce::var: objects (members in their order),
// arrays, texts (up to a NUL character, where JUCE's texts end), numbers
// (whole numbers as integers), booleans; null as void.
// Nesting below maxDepth levels is left out (void), so no value from outside
// can make the conversion or JUCE's writer recurse without bound.
juce::var jsonToVar(const nlohmann::ordered_json& value, int maxDepth = maxOutsideJsonDepth);

// A UTF-8 text of any length as a juce::String.
juce::String fromUtf8(const std::string& text);

// The bounds a JSON text from outside must keep before it is parsed.
struct OutsideJsonLimits
{
    std::size_t maxBytes = maxStateBlobBytes;
    int maxDepth = maxOutsideJsonDepth;
};

// The one reader of JSON text that reaches the editor from outside: the
// page's messages, the web view program's frame headers and the update
// service's reply. The text is refused when it is longer than
// limits.maxBytes, nests deeper than limits.maxDepth or has more object
// members than maxOutsideJsonObjectMembers in one object or more values than
// maxOutsideJsonValues in all (all checked before parsing), or when it is
// not one JSON value as parseOutsideOrderedJson reads it (numbers beyond a
// double's range are refused, whole numbers beyond 64 bits read as the
// nearest double). Nothing on refusal, with the reason in `error`. Allocates
// the parsed value; recursion is bounded by limits.maxDepth; never throws.
// Any thread.
std::optional<juce::var> readOutsideJson(std::string_view text, const OutsideJsonLimits& limits, std::string& error);

} // namespace QV
