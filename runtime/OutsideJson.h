#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace PRT {

// What a JSON text from outside may hold, checked by one scan of the text
// before anything is parsed. Values are object members and array elements
// (so that empty objects and arrays count as well; the outermost value is
// not counted); member names count their bytes as the text holds them
// between their quotes.
struct OutsideJsonBounds {
    int maxDepth = 0;
    std::size_t maxObjectMembers = std::numeric_limits<std::size_t>::max();
    std::size_t maxValues = std::numeric_limits<std::size_t>::max();
    std::size_t maxNameBytes = std::numeric_limits<std::size_t>::max();
    // Read the forms JUCE's JSON writer produces that a standard parser
    // refuses: the escape "\a" inside strings and the bare word undefined
    // (read as null).
    bool juceWriterForms = false;
};

// The scan: true when `text` keeps `bounds`, else false with the reason in
// `error`. Linear in the text, recurses nowhere, keeps nothing of a refused
// text. Unbalanced text is left to the parser to refuse. When `parserText`
// is given it receives the text the parser is to read (the JUCE writer's
// forms replaced by standard ones when they are allowed).
bool scanOutsideJson(std::string_view text, const OutsideJsonBounds& bounds, std::string& error,
                     std::string* parserText = nullptr);

// The one reader of JSON text from outside: the scan, then one JSON value
// parsed from the whole text. A name given twice in one object keeps its
// first place and takes its last value; the parse takes time in proportion
// to n log n for n members in one object. A number beyond the range of a
// double is refused; a whole number beyond 64 bits reads as the nearest
// double. Strings must be valid UTF-8 in double quotes. Nothing on failure,
// with the reason in `error`. Never throws.
std::optional<nlohmann::json> readOutsideJsonText(std::string_view text, const OutsideJsonBounds& bounds,
                                                  std::string& error);
// The same, keeping the members of every object in the order of the text.
std::optional<nlohmann::ordered_json> readOutsideOrderedJsonText(std::string_view text, const OutsideJsonBounds& bounds,
                                                                 std::string& error);

// An object of `members` in their order, built in time proportional to
// n log n for n members. A name given twice keeps its first place and takes
// its last value, as nlohmann's own parser does. For json and ordered_json.
template <typename Json>
Json objectFrom(std::vector<std::pair<std::string, Json>>&& members);

} // namespace PRT
