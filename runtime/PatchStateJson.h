#pragma once

#include "runtime/PatcherInterface.h"
#include "runtime/PatcherState.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace PRT {

// Deepest nesting of arrays and objects accepted from outside. The trees of
// this system nest a few dozen levels at most; the limit keeps a hostile text
// from driving the recursive readers and the tree's destruction off the stack.
inline constexpr int kMaxStateJsonDepth = 512;

// A text or value nested deeper than kMaxStateJsonDepth.
class JsonDepthError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Refuses `text` when its arrays and objects nest deeper than `maxDepth`:
// the scan of the outside reader (scanOutsideJson) with no other bound, run
// before the text is parsed.
void checkJsonNesting(std::string_view text, int maxDepth = kMaxStateJsonDepth);

// The JSON of a tree: an object, or null when the tree writes no member.
// Reads state-list elements with the creating read, so a missing element
// index below the list's size is created (and written as null).
nlohmann::json patcherStateToJson(const PatcherState& tree);

// Adds the members of a JSON object to `target`, recursively. Stops at the
// first failing member with the library's exception; what was added before
// it stays in `target`.
void jsonToPatcherState(const nlohmann::json& value, PatcherStateInterface& target);

// Compact JSON text of a tree, UTF-8 left as it is.
std::string serializePatcherState(const PatcherState& tree);

// A new tree from a JSON text; on any failure nothing is returned or kept.
PatcherStateUniquePtr parsePatcherState(std::string text);

// Adds a deep copy of the source's numbers, lists, buffers, sub-states and
// state lists to `target` (texts, bools and the other kinds are not copied).
void copyPatcherState(const PatcherState& source, PatcherStateInterface& target);

struct NamedPresetEntry {
    std::string name;
    PatcherStateSharedPtr preset;
};
using NamedPresetEntryPtr = std::shared_ptr<NamedPresetEntry>;
using NamedPresetList = std::vector<NamedPresetEntryPtr>;

// Appends one entry per object element of the parsed text; a failing element
// stops the reading and the entries before it stay.
void parseNamedPresets(const std::string& text, NamedPresetList& presets);

// "hashed_0x" and the tag hash of the parameter's id as 8 lower-case hex digits.
std::string makeHashedParameterId(const char* parameterId);
std::string makeHashedParameterId(const ParameterInterface& parameters, ParameterIndex index);

} // namespace PRT
