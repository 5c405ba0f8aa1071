#pragma once

#include "runtime/OutsideJson.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace QV {

// Limits for JSON from outside (host state blobs, program files, the page's
// messages, the web view program's frames, the update service's reply).
inline constexpr int maxOutsideJsonDepth = 64;
// Values: the object members of one object, and the values of one text in
// all (object members and array elements, so that empty objects and arrays
// count as well; the outermost value is not counted). JUCE's objects
// (juce::var) find a member by looking at every member before it, so making
// one costs the square of its member count, and every new member name enters
// JUCE's process-wide pool of names at its sorted place; every value,
// however small, becomes a value of its own in the parsed tree and again in
// JUCE's. Checked by the scan before parsing. The plug-in's own texts stay
// far below: the largest object it writes (in the patch state) has 30
// members, a whole patch state 188, a state blob outside its patch state
// 16, a program file one per host parameter.
inline constexpr std::size_t maxOutsideJsonObjectMembers = 4096;
inline constexpr std::size_t maxOutsideJsonValues = 16384;
// Member names: their bytes in all, as the text holds them between their
// quotes. JUCE's pool of names compares each new name with the names already
// there, character by character, as it finds its place: 16 MiB of long
// names cost several times what 16 MiB of one text do. Checked by the scan
// before parsing. The plug-in's own texts: a state blob's names outside its
// patch state take about 60 bytes, a patch state's about 3 KB, a program
// file's one name per host parameter.
inline constexpr std::size_t maxOutsideJsonNameBytes = 256u << 10;
// The bounds above with the given depth, the JUCE writer's forms read.
PRT::OutsideJsonBounds outsideJsonBounds(int maxDepth = maxOutsideJsonDepth);

// Parses JSON text from outside with the runtime's reader (PRT::readOutsideJsonText)
// in the bounds below. Nesting deeper than maxDepth, more object
// members than maxOutsideJsonObjectMembers in one object, more values than
// maxOutsideJsonValues and more bytes of member names than
// maxOutsideJsonNameBytes in all are refused by a scan before any parsing
// (which reads the text once and keeps nothing of a refused one); the parse
// takes time in proportion to n log n for n members in one object.
// A name given twice in one object keeps its first place and takes its last
// value. A number beyond the range of a double is refused;
// a whole number beyond 64 bits reads as the nearest double. Strings must be
// valid UTF-8 in double quotes. The forms JUCE's JSON writer produces that a
// standard parser refuses are read too: the escape "\a" inside strings and
// the bare word undefined (read as null). Nothing on failure, with the reason
// in `error`. Never throws.
std::optional<nlohmann::json> parseOutsideJson(std::string_view text, std::string& error,
                                               int maxDepth = maxOutsideJsonDepth);
// The same, keeping the members of every object in the order of the text
// (for values that go back out as they came: the page's states).
std::optional<nlohmann::ordered_json> parseOutsideOrderedJson(std::string_view text, std::string& error,
                                                              int maxDepth = maxOutsideJsonDepth);

} // namespace QV
