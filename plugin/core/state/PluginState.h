#pragma once

#include "plugin/core/state/OutsideJson.h"
#include "runtime/PatcherState.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QV {

// Limits for the state blob and the program files (see also OutsideJson.h).
inline constexpr std::size_t maxStateBlobBytes = 16u << 20;
inline constexpr std::size_t maxProgramNameBytes = 4096;
// The patch state ("prt" of a state blob) is checked more tightly once
// parsed: the runtime keeps a state's members in a hash table keyed by the
// tag hash, and member names from outside can be made to collide, so that
// every member is compared with every other, name by name. The engine writes
// at most 30 members in one object, 188 in all, and names of at most 17
// bytes. (Its names in all are held to maxOutsideJsonNameBytes as well.)
inline constexpr std::size_t maxPatchStateObjectMembers = 512;
inline constexpr std::size_t maxPatchStateMembers = 4096;
inline constexpr std::size_t maxPatchStateNameBytes = 128;

// What the plug-in keeps in its state blob is bounded so that every blob it
// writes is one its reader takes back: each value is a member of the blob's
// object, so it may nest one level less than the blob, and the blob's bytes
// are shared out below (sizes as the blob writes them). A value from the
// page or from a restored blob that is deeper or larger is not kept.
inline constexpr int maxPageStateDepth = maxOutsideJsonDepth - 1;
// Each of the page's two states ("state_plugin", "state_ui").
inline constexpr std::size_t maxPageStateBytes = 6u << 20;
// The program record ("program").
inline constexpr std::size_t maxProgramRecordBytes = 1u << 20;
// The patch state ("prt"); the patch's own state is far smaller.
inline constexpr std::size_t maxPatchStateBytes = 2u << 20;
// The blob's braces, member names and separators.
inline constexpr std::size_t maxStateBlobFramingBytes = 4096;
static_assert(2 * maxPageStateBytes + maxProgramRecordBytes + maxPatchStateBytes + maxStateBlobFramingBytes <=
                  maxStateBlobBytes,
              "a blob holding every value at its limit must stay readable");
// The values inside each page state, and inside the program record (its
// four members and those of its values, one object); the patch state is a
// text in the blob and has none there. The blob itself has six members.
inline constexpr std::size_t maxPageStateValues = 4096;
inline constexpr std::size_t maxProgramRecordValues = 4 + maxOutsideJsonObjectMembers;
inline constexpr std::size_t stateBlobOwnMembers = 6;
static_assert(2 * maxPageStateValues + maxProgramRecordValues + stateBlobOwnMembers <= maxOutsideJsonValues,
              "a blob holding every value at its limit must stay readable");
// The bytes of the member names inside each page state and inside the
// program record, as the blob writes them; the blob's own six names take
// 41 bytes.
inline constexpr std::size_t maxPageStateNameBytes = 64u << 10;
inline constexpr std::size_t maxProgramRecordNameBytes = 64u << 10;
inline constexpr std::size_t stateBlobOwnNameBytes = 64;
static_assert(2 * maxPageStateNameBytes + maxProgramRecordNameBytes + stateBlobOwnNameBytes <= maxOutsideJsonNameBytes,
              "a blob holding every name at its limit must stay readable");

// The program record that the state blob carries.
struct ProgramRecord
{
    int type = 0;  // 0 factory, 1 user
    int index = 0; // factory index, -1 for user programs
    std::string name;
    nlohmann::ordered_json values; // an object of name -> number, null or false; members in the blob's order
};

// The editor widths a restored "ui_w" is clamped to; 0 means "no width".
struct EditorWidthRange
{
    int minWidth = 545;
    int maxWidth = 1308;
};

// What a plug-in state blob restores, checked and ready to apply in the
// blob's order: editor width, skin, UI state (when present), plug-in state
// (when present; the dirty bit goes with it), program record (when present),
// then the patch preset (when not empty).
struct PluginStateRestore
{
    int editorWidth = 0;
    int skin = 0;
    // Members of objects in the blob's order.
    std::optional<nlohmann::ordered_json> uiState;
    std::optional<nlohmann::ordered_json> pluginState;
    std::optional<ProgramRecord> program;
    // The patch preset of "prt"; null when "prt" holds an empty state
    // ("null" or "{}"), which applies nothing.
    PRT::PatcherStateUniquePtr preset;
    // Values that were clamped or left out, one sentence each, for the log.
    std::vector<std::string> notes;
};

struct PluginStateReadResult
{
    std::optional<PluginStateRestore> restore; // nothing: refuse the blob whole
    std::string error;                         // why it was refused
};

// Reads a plug-in state blob: the bytes up to the first NUL (or all of
// them), at most maxStateBlobBytes. A blob is refused whole, so that nothing
// of it is applied, when its text is not a JSON object, nests too deeply, or
// its "prt" member is missing, not a string, or not a usable patch preset: a
// JSON object (or null) within maxPatchStateObjectMembers members in each
// object, maxPatchStateMembers in all and member names of at most
// maxPatchStateNameBytes, whose every "value" member, at any depth, is a
// finite number, and that the runtime's preset reader accepts. Otherwise:
// - "ui_w": a number, truncated; 0 or less (or missing, or not a number)
//   gives 0, anything else is clamped into the width range;
// - "ui_skin": a number, truncated and clamped to 0 ... 2^31 - 1; 0 when
//   missing or not a number;
// - "state_ui", "state_plugin": taken as they are when present;
// - "program": taken when it is an object whose "type" is 0 or 1, "index" a
//   whole number from -1 up, "name" a text and "values" an object, null or
//   false (missing members read as 0, 0, "" and null; members of "values"
//   that are not numbers are left out); any other "program" leaves the
//   record as it was.
// Never throws.
PluginStateReadResult readPluginStateBlob(const void* data, std::size_t size, EditorWidthRange widths = {});

// Program values: base parameter name -> value, in the order they were found.
using ProgramValues = std::vector<std::pair<std::string, double>>;

// The values of a program file's text: the members of its JSON object whose
// value is a floating-point number (written with a decimal point or an
// exponent; 50 is not applied, 50.0 is). Nothing, with the reason in
// `error`, when the text is not a JSON object (a program that is not JSON
// does not count as loaded). Never throws.
std::optional<ProgramValues> parseProgramValues(std::string_view text, std::string& error);

// The text before the first "_" when that "_" is not the first character,
// else the whole name: "Sphere_Lite" gives "Sphere".
std::string baseParameterName(std::string_view parameterName);

using ParameterNamePredicate = std::function<bool(std::string_view)>;

// The program values of a patch preset: for each entry holding a sub-state,
// in the state's order, whose name is exposed (and whose base name is not
// preserved, unless includePreserved), the sub-state's 64-bit "value" under
// the base name; an entry without such a value is skipped; a later entry
// with the same base name replaces an earlier one.
ProgramValues presetToValues(const PRT::PatcherState& state, bool includePreserved,
                             const ParameterNamePredicate& isExposed, const ParameterNamePredicate& isPreserved);

// Fills `target` from the initial program and program values: each entry of
// the initial state that holds a sub-state becomes, in `target`, either just
// {"value": v} (when its name is exposed and the values hold its base name)
// or a copy of the initial sub-state. Other entries are not carried over.
void applyProgramValues(const PRT::PatcherState& initial, const ProgramValues& values, PRT::PatcherState& target,
                        const ParameterNamePredicate& isExposed);

} // namespace QV
