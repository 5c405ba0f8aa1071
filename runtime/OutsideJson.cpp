/*
 * Reads JSON text into nlohmann values under set limits, in two passes. The scan walks the text
 * once with its own stack, counts depth, members, values and name bytes, and writes a copy with
 * the allowed JUCE forms replaced. nlohmann's SAX parser reads that copy, and its callbacks build
 * the value from the inside out on a stack of open containers. Each finished object goes through
 * objectFrom, which settles repeated names before the container is filled. The scan has to come
 * first, since its limits bound what the parser then builds.
 */
#include "runtime/OutsideJson.h"

#include <algorithm>
#include <iterator>

namespace PRT {

namespace {

// Tells whether a neighbouring character would make "undefined" part of a longer word; ASCII only
// and independent of the locale.
bool isWordCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Builds the value nlohmann's SAX parser reads, each object by objectFrom:
// nlohmann's own builder looks every new member up among those before it,
// which for an ordered object (a list) costs the square of the member
// count. The depth is bounded by the scan before parsing.
template <typename Json>
class ValueBuilder {
public:
    using Members = std::vector<std::pair<std::string, Json>>;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(typename Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(typename Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(typename Json::number_float_t value, const std::string&) { return put(Json(value)); }
    bool string(std::string& value) { return put(Json(std::move(value))); }
    bool binary(typename Json::binary_t&) { return false; } // JSON text has none

    bool start_object(std::size_t)
    {
        // The size the parser passes is not used; the container grows as its values arrive.
        open.emplace_back();
        open.back().isObject = true;
        return true;
    }
    bool key(std::string& name)
    {
        open.back().name = std::move(name);
        return true;
    }
    bool end_object()
    {
        // The members are moved out before pop_back destroys their entry, and the entry must be
        // gone before put, so that the object lands in its parent and not in itself.
        Members members = std::move(open.back().members);
        open.pop_back();
        return put(objectFrom(std::move(members)));
    }
    bool start_array(std::size_t)
    {
        open.emplace_back();
        return true;
    }
    bool end_array()
    {
        Json array(Json::value_t::array);
        array.template get_ref<typename Json::array_t&>() = std::move(open.back().elements);
        open.pop_back();
        return put(std::move(array));
    }
    bool parse_error(std::size_t, const std::string&, const typename Json::exception&) { return false; }

    // Stays empty until the outermost value is complete.
    std::optional<Json> result;

private:
    struct Open {
        bool isObject = false;
        std::string name; // of the member whose value comes next
        Members members;
        std::vector<Json> elements;
    };

    bool put(Json&& value)
    {
        // With nothing open the value is the outermost one; otherwise it joins the innermost
        // container, under the name key() stored if that is an object.
        if (open.empty())
            result = std::move(value);
        else if (open.back().isObject)
            open.back().members.emplace_back(std::move(open.back().name), std::move(value));
        else
            open.back().elements.push_back(std::move(value));
        return true;
    }

    std::vector<Open> open;
};

template <typename Json>
std::optional<Json> readText(std::string_view text, const OutsideJsonBounds& bounds, std::string& error)
{
    try {
        std::string parserText;
        if (!scanOutsideJson(text, bounds, error, &parserText))
            return std::nullopt;
        ValueBuilder<Json> builder;
        // A callback that returns false ends the parse. By default sax_parse also refuses anything
        // but white space after the value.
        if (!Json::sax_parse(parserText, &builder) || !builder.result) {
            error = "not valid JSON";
            return std::nullopt;
        }
        // The move matters: a copy would duplicate the whole tree.
        return std::move(builder.result);
    } catch (const std::exception& e) {
        error = std::string("JSON could not be read: ") + e.what();
        return std::nullopt;
    }
}

} // namespace

template <typename Json>
Json objectFrom(std::vector<std::pair<std::string, Json>>&& members)
{
    // Sorts indices, not members, so the original places stay known.
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stability keeps equal names in text order, so each run starts with the first occurrence and
    // ends with the last.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return members[a].first < members[b].first; });
    std::vector<bool> dropped(members.size(), false);
    bool anyDropped = false;
    for (std::size_t run = 0; run < order.size();) {
        std::size_t end = run + 1;
        while (end < order.size() && members[order[end]].first == members[order[run]].first)
            ++end;
        if (end - run > 1) {
            // For a:1, b:2, a:3 the order is 0, 2, 1; the run of a covers members 0 and 2, so
            // member 0 takes the 3 and member 2 is dropped, leaving a:3, b:2.
            members[order[run]].second = std::move(members[order[end - 1]].second);
            for (std::size_t i = run + 1; i < end; ++i)
                dropped[order[i]] = true;
            anyDropped = true;
        }
        run = end;
    }
    if (anyDropped) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (dropped[i])
                continue;
            // Skips moving a member onto itself while no gap has opened yet.
            if (kept != i)
                members[kept] = std::move(members[i]);
            ++kept;
        }
        members.resize(kept);
    }
    Json object(Json::value_t::object);
    // Filling the container as a range avoids a lookup per member in the ordered type, which would
    // also keep repeated names, hence the removal above.
    object.template get_ref<typename Json::object_t&>() =
        typename Json::object_t(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
    return object;
}

// The template's body lives in this source file, so other files can link only against these two
// instantiations.
template nlohmann::json objectFrom(std::vector<std::pair<std::string, nlohmann::json>>&&);
template nlohmann::ordered_json objectFrom(std::vector<std::pair<std::string, nlohmann::ordered_json>>&&);

bool scanOutsideJson(std::string_view text, const OutsideJsonBounds& bounds, std::string& error,
                     std::string* parserText)
{
    if (parserText != nullptr) {
        parserText->clear();
        // A starting size, not a limit: each "\a" grows from 2 to 6 bytes, so the spare 16 cover
        // four of them.
        parserText->reserve(text.size() + 16);
    }
    const auto keep = [parserText](std::string_view part) {
        if (parserText != nullptr)
            parserText->append(part);
    };
    const auto keepCharacter = [parserText](char c) {
        if (parserText != nullptr)
            parserText->push_back(c);
    };
    // The open arrays and objects, innermost last, with the members each
    // object has so far and whether an array has no element yet.
    struct Open {
        bool isObject;
        std::size_t members;
        bool noElementYet;
    };
    std::vector<Open> open;
    // The clamp keeps a negative depth from becoming a huge size and a large one from claiming
    // memory up front; the stack can still grow past 4096.
    open.reserve(static_cast<std::size_t>(std::clamp(bounds.maxDepth, 0, 4096)));
    // Object members and array elements, the values below the outermost.
    std::size_t values = 0;
    const auto countValue = [&]() {
        // Counts first, then compares: with a limit of 3 the third value passes and the fourth is
        // refused.
        if (++values <= bounds.maxValues)
            return true;
        error = "JSON with more than " + std::to_string(bounds.maxValues) + " values";
        return false;
    };
    // Member names: the bytes of the last text, added when a colon makes it
    // a name.
    std::size_t nameBytes = 0;
    std::size_t lastTextStart = 0;
    std::size_t lastTextBytes = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash takes the next character with it, so an escaped quote doesn't end the
            // string and the second of two backslashes doesn't start an escape.
            if (c == '\\' && i + 1 < text.size()) {
                if (bounds.juceWriterForms && text[i + 1] == 'a')
                    keep("\\u0007");
                else
                    keep(text.substr(i, 2));
                ++i;
                continue;
            }
            if (c == '"') {
                inString = false;
                lastTextBytes = i - lastTextStart;
            }
            keepCharacter(c);
            continue;
        }
        // An array's first element begins at its first character that is
        // neither white space nor its end; each comma begins another.
        if (!open.empty() && !open.back().isObject) {
            const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            // "[1, 2]" counts once at the 1 and once at the comma, giving 2; "[]" counts nothing.
            // This runs before the bracket handling below, so a nested container counts as an
            // element of its parent.
            if ((open.back().noElementYet && !space && c != ']') || c == ',') {
                open.back().noElementYet = false;
                if (!countValue())
                    return false;
            }
        }
        if (c == '"') {
            inString = true;
            lastTextStart = i + 1;
        } else if (c == '[' || c == '{') {
            // Tested before the push: with maxDepth 2, "[[1]]" passes and "[[[1]]]" is refused at
            // its third bracket. A depth of 0 leaves room for plain values only.
            if (static_cast<int>(open.size()) >= bounds.maxDepth) {
                error = "JSON nested deeper than " + std::to_string(bounds.maxDepth) + " levels";
                return false;
            }
            open.push_back({c == '{', 0, c == '['});
        } else if (c == ']' || c == '}') {
            if (!open.empty()) // unbalanced text is the parser's to refuse
                open.pop_back();
        } else if (c == ':' && !open.empty() && open.back().isObject) {
            // Strings are skipped above, so a colon seen here directly inside an object marks a
            // member.
            if (++open.back().members > bounds.maxObjectMembers) {
                error = "JSON object with more than " + std::to_string(bounds.maxObjectMembers) + " members";
                return false;
            }
            if (!countValue())
                return false;
            // The total runs over the whole text, not per object; clearing the last length keeps a
            // second colon from adding the same name again.
            nameBytes += lastTextBytes;
            lastTextBytes = 0;
            if (nameBytes > bounds.maxNameBytes) {
                error = "JSON with more than " + std::to_string(bounds.maxNameBytes) + " bytes of member names";
                return false;
            }
        } else if (bounds.juceWriterForms && c == 'u' && text.compare(i, 9, "undefined") == 0 &&
                   (i == 0 || !isWordCharacter(text[i - 1])) &&
                   (i + 9 == text.size() || !isWordCharacter(text[i + 9]))) {
            keep("null");
            // Skips eight letters here and the ninth through the loop's own increment.
            i += 8;
            continue;
        }
        keepCharacter(c);
    }
    return true;
}

std::optional<nlohmann::json> readOutsideJsonText(std::string_view text, const OutsideJsonBounds& bounds,
                                                  std::string& error)
{
    return readText<nlohmann::json>(text, bounds, error);
}

// Differs from the reader above only in the type: json sorts members by name, ordered_json keeps
// their places.
std::optional<nlohmann::ordered_json> readOutsideOrderedJsonText(std::string_view text, const OutsideJsonBounds& bounds,
                                                                 std::string& error)
{
    return readText<nlohmann::ordered_json>(text, bounds, error);
}

} // namespace PRT
