/*
 * Checks a state blob step by step and turns it into a restore record, and converts between patch
 * states and flat lists of program values. The blob is parsed once as a whole, then its "prt" text
 * is parsed again as JSON of its own and must pass a shape check and a number check before the
 * runtime builds a patch state from it. Faults up to that point refuse the blob, while the readers
 * for width, skin and program record fall back and leave a note. The program functions share one
 * rule: a parameter's base name links a value to its entries.
 */
#include "plugin/core/state/PluginState.h"

#include "runtime/OutsideJson.h"
#include "runtime/PatchStateJson.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace QV {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Gives null for a missing name. The pointer leads into the object, so it is good only while that
// object lives unchanged.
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
    // The recursion goes no deeper than the nesting the parser let through.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // The test comes before the descent, so a "value" holding an object or array is
            // refused as well, whatever is inside it.
            if (it.key() == "value" && !(it->is_number() && std::isfinite(it->get<double>()))) {
                where = it.key();
                return false;
            }
            // The path is put together on the way back up, each level adding its name or index in
            // front: for {"a":[1,{"value":"x"}]} it grows from "value" to "1/value" to
            // "a/1/value".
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
        // Both counts are tested before the members are visited, so an oversized object is refused
        // without walking through it.
        if (value.size() > maxPatchStateObjectMembers)
            return "an object with more than " + std::to_string(maxPatchStateObjectMembers) + " members";
        // The count runs across the whole tree, so many objects within their own limit can still
        // be too much together: an outer object with 8 members that each hold 512 reaches 8 + 8 x
        // 512 = 4104, over 4096, and is refused at the eighth.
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
        // Elements do not add to the count themselves; only the members of objects inside them do.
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
    // Written as a negated range test so that NaN fails too. 1.0 passes as whole, 0.5 does not,
    // and result is left untouched on failure.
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
    // The fraction goes before any comparison: 0.9 becomes 0 and means no width, and with the
    // default range 1308.7 becomes 1308 and is kept without a note, while 200.7 becomes 200 and is
    // clamped to 545.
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
    // A value such as -0.5 truncates to negative zero, which still counts as at least 0.0, so it
    // gives 0 without a note; -1 does get one.
    const double d = std::trunc(value->get<double>());
    if (!(d >= 0.0)) {
        notes.push_back("skin below 0; 0 restored");
        return 0;
    }
    // Tested before the cast, because converting a double beyond the range of int is undefined
    // behaviour.
    if (d > static_cast<double>(INT_MAX)) {
        notes.push_back("skin out of range; clamped");
        return INT_MAX;
    }
    return static_cast<int>(d);
}

// The record is returned only when every member present has passed. One bad member gives up the
// whole record, never half of it, and missing members keep the defaults of ProgramRecord.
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
        // The upper bound makes the cast to int below fit.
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
            // The names come from one parsed object, so they are already distinct, and the list
            // keeps their order. Adding members singly to an ordered_json would compare each new
            // name with all those before it.
            std::vector<std::pair<std::string, ordered_json>> numbers;
            for (auto it = values->begin(); it != values->end(); ++it) {
                if (it->is_number())
                    numbers.emplace_back(it.key(), *it);
                else
                    notes.push_back("program value \"" + it.key() + "\" is not a number; left out");
            }
            // Null and false are kept as they are, since both are accepted forms of having no
            // values; true falls through to the refusal.
            record.values = PRT::objectFrom(std::move(numbers));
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

PluginStateReadResult readPluginStateBlob(const void* data, std::size_t size, EditorWidthRange widths)
{
    PluginStateReadResult result;
    try {
        if (data == nullptr || size == 0) {
            result.error = "state is empty";
            return result;
        }
        const auto* bytes = static_cast<const char*>(data);
        // Only the bytes before the first NUL count towards the size limit, so a long tail after
        // it does not get a blob refused.
        const void* nul = std::memchr(bytes, 0, size);
        const std::size_t length =
            nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : size;
        if (length > maxStateBlobBytes) {
            result.error = "state larger than " + std::to_string(maxStateBlobBytes) + " bytes";
            return result;
        }

        std::string error;
        // The ordered form is needed here because the page's states are taken from this tree and
        // must keep their member order.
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
        // A reference into the parsed blob, which outlives each use of it here.
        const std::string& prtText = prt->get_ref<const std::string&>();
        if (prtText.empty()) {
            result.error = "patch state is empty";
            return result;
        }
        // The patch state is a text inside the blob, so its nesting and member counts start again
        // from zero under the same bounds.
        const auto preset = parseOutsideJson(prtText, error);
        if (!preset) {
            result.error = "patch state is not JSON: " + error;
            return result;
        }
        // Null goes on as an empty preset; the two checks below find nothing to refuse in it.
        if (!preset->is_null() && !preset->is_object()) {
            result.error = "patch state is not a JSON object";
            return result;
        }
        // The shape check has to come before the runtime's reader, which would otherwise build its
        // hash tables from unbounded members and names.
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
        // Caught here to name the patch state as the cause; the outer handler would give only the
        // general reason.
        try {
            PRT::jsonToPatcherState(*preset, *tree);
        } catch (const std::exception& e) {
            result.error = std::string("patch state refused: ") + e.what();
            return result;
        }
        // An empty tree is dropped, so a null preset tells the caller that there is nothing to
        // apply.
        if (!tree->isEmpty())
            restore.preset = std::move(tree);

        // From here on no value refuses the blob; unusable ones become defaults or are left out.
        restore.editorWidth = readEditorWidth(*state, widths, restore.notes);
        restore.skin = readSkin(*state, restore.notes);
        // Presence is what counts: a member holding JSON null still fills the optional, unlike a
        // missing member.
        if (const ordered_json* ui = member(*state, "state_ui"))
            restore.uiState = *ui;
        if (const ordered_json* plugin = member(*state, "state_plugin"))
            restore.pluginState = *plugin;
        if (const ordered_json* program = member(*state, "program"))
            restore.program = readProgramRecord(*program, restore.notes);
        // Set as the last step, so a result holds either a complete restore or an error.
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
    // This tree sorts object members by name, so the values come out in name order rather than in
    // the order of the text. {"b":1e2,"a":0.5,"c":50} gives a = 0.5, then b = 100, and leaves out
    // c.
    for (auto it = parsed->begin(); it != parsed->end(); ++it)
        if (it->is_number_float() && std::isfinite(it->get<double>()))
            values.emplace_back(it.key(), it->get<double>());
    return values;
}

std::string baseParameterName(std::string_view parameterName)
{
    const std::size_t underscore = parameterName.find('_');
    // A leading underscore would leave an empty base, so "_Gain" stays whole. Only the first
    // underscore cuts: "A_B_C" gives "A".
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
        // The full name is tested here and the base name below. Without an isExposed predicate
        // nothing is exposed and the result is empty; without isPreserved nothing is held back.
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
        // A repeated base name overwrites the number but keeps the earlier place: Sphere 1, Other
        // 2, Sphere_Lite 3 gives Sphere 3, then Other 2.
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
    // The initial state decides which entries are written: a program value with no matching entry
    // is ignored, and entries of target that the initial state lacks are not touched.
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
            // The search runs to the end, so the last of several equal names wins. One value can
            // serve several entries: Sphere = 0.5 goes to both "Sphere" and "Sphere_Lite".
            for (const auto& entry : values)
                if (entry.first == base)
                    value = &entry.second;
        }
        // A string_view need not end in a NUL, so the name is copied to get a C string for
        // getSubState.
        const std::string keyText(name);
        if (value != nullptr)
            target.getSubState(keyText.c_str())->addDouble("value", *value);
        else
            PRT::copyPatcherState(*sub, *target.getSubState(keyText.c_str()));
    }
}

} // namespace QV
