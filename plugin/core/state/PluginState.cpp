#include "plugin/core/state/PluginState.h"

#include "runtime/PatchStateJson.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

namespace QV {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

bool isWordCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// An object of `members` in their order, built in time proportional to
// n log n for n members. A name given twice keeps its first place and takes
// its last value, as nlohmann's own parser does.
template <typename Json>
Json objectFrom(std::vector<std::pair<std::string, Json>>&& members)
{
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return members[a].first < members[b].first; });
    std::vector<bool> dropped(members.size(), false);
    bool anyDropped = false;
    for (std::size_t run = 0; run < order.size();) {
        std::size_t end = run + 1;
        while (end < order.size() && members[order[end]].first == members[order[run]].first)
            ++end;
        if (end - run > 1) {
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
            if (kept != i)
                members[kept] = std::move(members[i]);
            ++kept;
        }
        members.resize(kept);
    }
    Json object(Json::value_t::object);
    object.template get_ref<typename Json::object_t&>() =
        typename Json::object_t(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
    return object;
}

// Builds the value nlohmann's SAX parser reads, each object by objectFrom:
// nlohmann's own builder looks every new member up among those before it,
// which for an ordered object (a list) costs the square of the member
// count. The depth is bounded by the scan before parsing.
template <typename Json>
class ValueBuilder
{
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

    std::optional<Json> result;

private:
    struct Open
    {
        bool isObject = false;
        std::string name; // of the member whose value comes next
        Members members;
        std::vector<Json> elements;
    };

    bool put(Json&& value)
    {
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
const Json* member(const Json& object, const char* name)
{
    const auto it = object.find(name);
    return it != object.end() ? &*it : nullptr;
}

// Every "value" member of every object, at any depth, must be a finite number:
// the patch reads parameter values with a typed read that would throw half-way
// through applying the preset otherwise.
bool presetValuesAreNumbers(const json& value, std::string& where)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "value" && !(it->is_number() && std::isfinite(it->get<double>()))) {
                where = it.key();
                return false;
            }
            if (!presetValuesAreNumbers(*it, where)) {
                where = it.key() + "/" + where;
                return false;
            }
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!presetValuesAreNumbers(value[i], where)) {
                where = std::to_string(i) + "/" + where;
                return false;
            }
        }
    }
    return true;
}

// Why a parsed patch state cannot go to the runtime's reader (see
// maxPatchStateObjectMembers); empty when it can. `members` counts the object
// members seen so far.
std::string patchStateShapeRefusal(const json& value, std::size_t& members)
{
    if (value.is_object()) {
        if (value.size() > maxPatchStateObjectMembers)
            return "an object with more than " + std::to_string(maxPatchStateObjectMembers) + " members";
        members += value.size();
        if (members > maxPatchStateMembers)
            return "more than " + std::to_string(maxPatchStateMembers) + " object members in all";
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key().size() > maxPatchStateNameBytes)
                return "a member name longer than " + std::to_string(maxPatchStateNameBytes) + " bytes";
            if (auto refusal = patchStateShapeRefusal(*it, members); !refusal.empty())
                return refusal;
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            if (auto refusal = patchStateShapeRefusal(element, members); !refusal.empty())
                return refusal;
    }
    return {};
}

bool isWholeNumber(const ordered_json& value, double low, double high, double& result)
{
    if (!value.is_number())
        return false;
    const double d = value.get<double>();
    if (!(d >= low && d <= high) || std::trunc(d) != d)
        return false;
    result = d;
    return true;
}

int readEditorWidth(const ordered_json& state, EditorWidthRange widths, std::vector<std::string>& notes)
{
    const ordered_json* value = member(state, "ui_w");
    if (value == nullptr)
        return 0;
    if (!value->is_number()) {
        notes.push_back("editor width is not a number; none restored");
        return 0;
    }
    const double d = std::trunc(value->get<double>());
    if (!(d >= 1.0))
        return 0;
    if (d < widths.minWidth || d > widths.maxWidth) {
        notes.push_back("editor width out of range; clamped");
        return d < widths.minWidth ? widths.minWidth : widths.maxWidth;
    }
    return static_cast<int>(d);
}

int readSkin(const ordered_json& state, std::vector<std::string>& notes)
{
    const ordered_json* value = member(state, "ui_skin");
    if (value == nullptr)
        return 0;
    if (!value->is_number()) {
        notes.push_back("skin is not a number; 0 restored");
        return 0;
    }
    const double d = std::trunc(value->get<double>());
    if (!(d >= 0.0)) {
        notes.push_back("skin below 0; 0 restored");
        return 0;
    }
    if (d > static_cast<double>(INT_MAX)) {
        notes.push_back("skin out of range; clamped");
        return INT_MAX;
    }
    return static_cast<int>(d);
}

std::optional<ProgramRecord> readProgramRecord(const ordered_json& value, std::vector<std::string>& notes)
{
    if (!value.is_object()) {
        notes.push_back("program record is not an object; left as it was");
        return std::nullopt;
    }
    ProgramRecord record;
    double number = 0.0;
    if (const ordered_json* type = member(value, "type")) {
        if (!isWholeNumber(*type, 0.0, 1.0, number)) {
            notes.push_back("program type is not 0 or 1; program record left as it was");
            return std::nullopt;
        }
        record.type = static_cast<int>(number);
    }
    if (const ordered_json* index = member(value, "index")) {
        if (!isWholeNumber(*index, -1.0, static_cast<double>(INT_MAX), number)) {
            notes.push_back("program index out of range; program record left as it was");
            return std::nullopt;
        }
        record.index = static_cast<int>(number);
    }
    if (const ordered_json* name = member(value, "name")) {
        if (!name->is_string() || name->get_ref<const std::string&>().size() > maxProgramNameBytes) {
            notes.push_back("program name is not a text of bounded length; program record left as it was");
            return std::nullopt;
        }
        record.name = name->get<std::string>();
    }
    if (const ordered_json* values = member(value, "values")) {
        if (values->is_object()) {
            std::vector<std::pair<std::string, ordered_json>> numbers;
            for (auto it = values->begin(); it != values->end(); ++it) {
                if (it->is_number())
                    numbers.emplace_back(it.key(), *it);
                else
                    notes.push_back("program value \"" + it.key() + "\" is not a number; left out");
            }
            record.values = objectFrom(std::move(numbers));
        } else if (values->is_null() || (values->is_boolean() && !values->get<bool>())) {
            record.values = *values;
        } else {
            notes.push_back("program values are not an object; program record left as it was");
            return std::nullopt;
        }
    }
    return record;
}

} // namespace

template <typename Json>
std::optional<Json> parseOutside(std::string_view text, std::string& error, int maxDepth)
{
    try {
        std::string normalised;
        normalised.reserve(text.size() + 16);
        // The open arrays and objects, innermost last, with the members each
        // object has so far and whether an array has no element yet.
        struct Open
        {
            bool isObject;
            std::size_t members;
            bool noElementYet;
        };
        std::vector<Open> open;
        open.reserve(static_cast<std::size_t>(std::max(maxDepth, 0)));
        // Object members and array elements, the values below the outermost.
        std::size_t values = 0;
        const auto countValue = [&]() {
            if (++values <= maxOutsideJsonValues)
                return true;
            error = "JSON with more than " + std::to_string(maxOutsideJsonValues) + " values";
            return false;
        };
        // Member names: the bytes of the last text, added when a colon
        // makes it a name.
        std::size_t nameBytes = 0;
        std::size_t lastTextStart = 0;
        std::size_t lastTextBytes = 0;
        bool inString = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (inString) {
                if (c == '\\' && i + 1 < text.size()) {
                    if (text[i + 1] == 'a')
                        normalised += "\\u0007";
                    else
                        normalised.append(text.data() + i, 2);
                    ++i;
                    continue;
                }
                if (c == '"') {
                    inString = false;
                    lastTextBytes = i - lastTextStart;
                }
                normalised += c;
                continue;
            }
            // An array's first element begins at its first character that
            // is neither white space nor its end; each comma begins another.
            if (!open.empty() && !open.back().isObject) {
                const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
                if ((open.back().noElementYet && !space && c != ']') || c == ',') {
                    open.back().noElementYet = false;
                    if (!countValue())
                        return std::nullopt;
                }
            }
            if (c == '"') {
                inString = true;
                lastTextStart = i + 1;
            } else if (c == '[' || c == '{') {
                if (static_cast<int>(open.size()) >= maxDepth) {
                    error = "JSON nested deeper than " + std::to_string(maxDepth) + " levels";
                    return std::nullopt;
                }
                open.push_back({c == '{', 0, c == '['});
            } else if (c == ']' || c == '}') {
                if (!open.empty()) // unbalanced text is the parser's to refuse
                    open.pop_back();
            } else if (c == ':' && !open.empty() && open.back().isObject) {
                if (++open.back().members > maxOutsideJsonObjectMembers) {
                    error = "JSON object with more than " + std::to_string(maxOutsideJsonObjectMembers) + " members";
                    return std::nullopt;
                }
                if (!countValue())
                    return std::nullopt;
                nameBytes += lastTextBytes;
                lastTextBytes = 0;
                if (nameBytes > maxOutsideJsonNameBytes) {
                    error = "JSON with more than " + std::to_string(maxOutsideJsonNameBytes) + " bytes of member names";
                    return std::nullopt;
                }
            } else if (c == 'u' && text.compare(i, 9, "undefined") == 0 && (i == 0 || !isWordCharacter(text[i - 1])) &&
                       (i + 9 == text.size() || !isWordCharacter(text[i + 9]))) {
                normalised += "null";
                i += 8;
                continue;
            }
            normalised += c;
        }

        ValueBuilder<Json> builder;
        if (!Json::sax_parse(normalised, &builder) || !builder.result) {
            error = "not valid JSON";
            return std::nullopt;
        }
        return std::move(builder.result);
    } catch (const std::exception& e) {
        error = std::string("JSON could not be read: ") + e.what();
        return std::nullopt;
    }
}

std::optional<json> parseOutsideJson(std::string_view text, std::string& error, int maxDepth)
{
    return parseOutside<json>(text, error, maxDepth);
}

std::optional<ordered_json> parseOutsideOrderedJson(std::string_view text, std::string& error, int maxDepth)
{
    return parseOutside<ordered_json>(text, error, maxDepth);
}

PluginStateReadResult readPluginStateBlob(const void* data, std::size_t size, EditorWidthRange widths)
{
    PluginStateReadResult result;
    try {
        if (data == nullptr || size == 0) {
            result.error = "state is empty";
            return result;
        }
        const auto* bytes = static_cast<const char*>(data);
        const void* nul = std::memchr(bytes, 0, size);
        const std::size_t length =
            nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : size;
        if (length > maxStateBlobBytes) {
            result.error = "state larger than " + std::to_string(maxStateBlobBytes) + " bytes";
            return result;
        }

        std::string error;
        const auto state = parseOutsideOrderedJson(std::string_view(bytes, length), error);
        if (!state) {
            result.error = "state is not JSON: " + error;
            return result;
        }
        if (!state->is_object()) {
            result.error = "state is not a JSON object";
            return result;
        }

        const ordered_json* prt = member(*state, "prt");
        if (prt == nullptr || !prt->is_string()) {
            result.error = prt == nullptr ? "state has no patch state" : "patch state is not a text";
            return result;
        }
        const std::string& prtText = prt->get_ref<const std::string&>();
        if (prtText.empty()) {
            result.error = "patch state is empty";
            return result;
        }
        const auto preset = parseOutsideJson(prtText, error);
        if (!preset) {
            result.error = "patch state is not JSON: " + error;
            return result;
        }
        if (!preset->is_null() && !preset->is_object()) {
            result.error = "patch state is not a JSON object";
            return result;
        }
        std::size_t presetMembers = 0;
        if (const auto refusal = patchStateShapeRefusal(*preset, presetMembers); !refusal.empty()) {
            result.error = "patch state has " + refusal;
            return result;
        }
        std::string where;
        if (!presetValuesAreNumbers(*preset, where)) {
            result.error = "patch state value " + where + " is not a finite number";
            return result;
        }

        PluginStateRestore restore;
        auto tree = std::make_unique<PRT::PatcherState>();
        try {
            PRT::jsonToPatcherState(*preset, *tree);
        } catch (const std::exception& e) {
            result.error = std::string("patch state refused: ") + e.what();
            return result;
        }
        if (!tree->isEmpty())
            restore.preset = std::move(tree);

        restore.editorWidth = readEditorWidth(*state, widths, restore.notes);
        restore.skin = readSkin(*state, restore.notes);
        if (const ordered_json* ui = member(*state, "state_ui"))
            restore.uiState = *ui;
        if (const ordered_json* plugin = member(*state, "state_plugin"))
            restore.pluginState = *plugin;
        if (const ordered_json* program = member(*state, "program"))
            restore.program = readProgramRecord(*program, restore.notes);
        result.restore = std::move(restore);
    } catch (const std::exception& e) {
        result.restore.reset();
        result.error = std::string("state could not be read: ") + e.what();
    }
    return result;
}

std::optional<ProgramValues> parseProgramValues(std::string_view text, std::string& error)
{
    if (text.size() > maxStateBlobBytes) {
        error = "program too large";
        return std::nullopt;
    }
    const auto parsed = parseOutsideJson(text, error);
    if (!parsed) {
        error = "program is not JSON: " + error;
        return std::nullopt;
    }
    if (!parsed->is_object()) {
        error = "program is not a JSON object";
        return std::nullopt;
    }
    ProgramValues values;
    for (auto it = parsed->begin(); it != parsed->end(); ++it)
        if (it->is_number_float() && std::isfinite(it->get<double>()))
            values.emplace_back(it.key(), it->get<double>());
    return values;
}

std::string baseParameterName(std::string_view parameterName)
{
    const std::size_t underscore = parameterName.find('_');
    if (underscore == std::string_view::npos || underscore == 0)
        return std::string(parameterName);
    return std::string(parameterName.substr(0, underscore));
}

ProgramValues presetToValues(const PRT::PatcherState& state, bool includePreserved,
                             const ParameterNamePredicate& isExposed, const ParameterNamePredicate& isPreserved)
{
    ProgramValues values;
    for (const auto& [key, held] : state) {
        if (held.getType() != PRT::ValueType::SubState)
            continue;
        const auto& sub = held.get<PRT::PatcherStateSharedPtr>();
        const std::string_view name = key.view();
        if (sub == nullptr || !isExposed || !isExposed(name))
            continue;
        std::string base = baseParameterName(name);
        if (!includePreserved && isPreserved && isPreserved(base))
            continue;
        const PRT::ValueHolder* value = sub->findValue("value");
        if (value == nullptr || value->getType() != PRT::ValueType::Double)
            continue;
        const double number = value->get<double>();
        bool replaced = false;
        for (auto& entry : values) {
            if (entry.first == base) {
                entry.second = number;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            values.emplace_back(std::move(base), number);
    }
    return values;
}

void applyProgramValues(const PRT::PatcherState& initial, const ProgramValues& values, PRT::PatcherState& target,
                        const ParameterNamePredicate& isExposed)
{
    for (const auto& [key, held] : initial) {
        if (held.getType() != PRT::ValueType::SubState)
            continue;
        const auto& sub = held.get<PRT::PatcherStateSharedPtr>();
        if (sub == nullptr)
            continue;
        const std::string_view name = key.view();
        const double* value = nullptr;
        if (isExposed && isExposed(name)) {
            const std::string base = baseParameterName(name);
            for (const auto& entry : values)
                if (entry.first == base)
                    value = &entry.second;
        }
        const std::string keyText(name);
        if (value != nullptr)
            target.getSubState(keyText.c_str())->addDouble("value", *value);
        else
            PRT::copyPatcherState(*sub, *target.getSubState(keyText.c_str()));
    }
}

} // namespace QV
