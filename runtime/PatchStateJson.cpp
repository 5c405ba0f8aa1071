/*
 * Turns state trees into JSON and back, and copies one tree into another. Writing picks the JSON
 * form from each value's type code; reading has only the JSON shape to go by, so a single number
 * of any stored width comes back as a double. The text entry points check nesting first, then
 * parse, then walk the parsed value recursively into a PatcherStateInterface. Buffers travel as
 * objects marked "binary": true with base64 data, which is how the reader tells them from
 * sub-states.
 */
#include "runtime/PatchStateJson.h"

#include "runtime/Base64.h"
#include "runtime/OutsideJson.h"
#include "runtime/TagHash.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace PRT {

using nlohmann::json;

namespace {

// A null result makes bufferToJson write a null type, which jsonToBuffer reads back as a default
// DataType.
const char* typeName(std::uint32_t code)
{
    switch (code) {
    case DataType::Untyped:
        return "Untyped";
    case DataType::Float32AudioBuffer:
        return "Float32AudioBuffer";
    case DataType::Float64AudioBuffer:
        return "Float64AudioBuffer";
    case DataType::TypedArray:
        return "TypedArray";
    default:
        return nullptr;
    }
}

json bufferToJson(const SerializedBuffer& buffer)
{
    json object = json::object();
    object["binary"] = true;
    object["data"] = buffer.size > 0 && buffer.data != nullptr
                         ? base64Encode(buffer.data, static_cast<std::size_t>(buffer.size))
                         : std::string();
    if (const char* name = typeName(buffer.type.type)) {
        json type = json::object();
        type["type"] = name;
        // Only the two audio kinds carry these members, and jsonToBuffer insists on both for them,
        // so writer and reader must change together.
        if (buffer.type.type == DataType::Float32AudioBuffer || buffer.type.type == DataType::Float64AudioBuffer) {
            type["channels"] = buffer.type.channels;
            type["samplerate"] = buffer.type.samplerate;
        }
        object["type"] = std::move(type);
    } else {
        object["type"] = nullptr;
    }
    return object;
}

// Callers see an absent member and an explicit null alike. The static null gives the returned
// reference something to refer to when the member is absent; otherwise it points into the object
// and lives only as long as that does.
const json& memberOrNull(const json& object, const char* name)
{
    static const json null;
    const auto it = object.find(name);
    return it != object.end() ? *it : null;
}

// A channel count read from JSON: whole numbers from 0 up, a fraction cut
// off. Anything else (negative, not finite, too large) is refused rather
// than converted with undefined results.
std::uint64_t readChannelCount(const json& value)
{
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        // The upper bound is 2^64, exactly representable as a double and already one too large for
        // the cast. So 2.9 gives 2, while -0.5 is refused.
        if (!(d >= 0.0 && d < 18446744073709551616.0))
            throw std::out_of_range("buffer channel count out of range");
        return static_cast<std::uint64_t>(d);
    }
    // The library counts unsigned numbers as integers as well; they are excluded here because a
    // value above the signed 64-bit maximum would look negative when read as int64.
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0)
        throw std::out_of_range("buffer channel count out of range");
    // An absent count arrives as null and throws the library's type error here.
    return value.get<std::uint64_t>();
}

// Bytes and type are read independently: without a "data" string the buffer has no bytes but can
// still receive a type.
SerializedBuffer jsonToBuffer(const json& object)
{
    SerializedBuffer buffer;
    const json& data = memberOrNull(object, "data");
    if (data.is_string()) {
        const std::vector<std::uint8_t> bytes = base64Decode(data.get_ref<const std::string&>());
        buffer = SerializedBuffer(DataType{}, bytes.size());
        if (!bytes.empty())
            std::memcpy(buffer.data, bytes.data(), bytes.size());
    }
    const json& type = memberOrNull(object, "type");
    if (type.is_object()) {
        // A type object without a text name throws, because null does not convert to a string.
        const std::string name = memberOrNull(type, "type").get<std::string>();
        DataType dataType{};
        if (name == "Float32AudioBuffer" || name == "Float64AudioBuffer") {
            dataType.samplerate = memberOrNull(type, "samplerate").get<double>();
            dataType.channels = readChannelCount(memberOrNull(type, "channels"));
            dataType.type = name == "Float32AudioBuffer" ? DataType::Float32AudioBuffer : DataType::Float64AudioBuffer;
        } else if (name == "TypedArray") {
            dataType.type = DataType::TypedArray;
        }
        // A name that matches none of the branches is accepted and leaves the default DataType.
        buffer.type = dataType;
    }
    return buffer;
}

bool isEmptyValue(const json& value) { return value.is_null() || (value.is_array() && value.empty()); }

// Dispatches on the shape of each member. Nulls, booleans, empty arrays and arrays that start with
// anything but a number or an object add nothing.
void readObject(const json& value, PatcherStateInterface& target, int depth)
{
    if (isEmptyValue(value))
        return;
    // Uses the library's own exception type, so callers handle this like its other errors.
    if (!value.is_object())
        throw json::invalid_iterator::create(207, "cannot use key() for non-object iterators", nullptr);
    // This bound also covers values that reach jsonToPatcherState without a text scan. An array
    // and an object inside it count as one level here, since only the call for the object raises
    // the depth.
    if (depth > kMaxStateJsonDepth)
        throw JsonDepthError("state JSON nested deeper than " + std::to_string(kMaxStateJsonDepth) + " levels");

    for (auto it = value.begin(); it != value.end(); ++it) {
        const char* key = it.key().c_str();
        const json& member = it.value();
        if (member.is_number()) {
            target.addDouble(key, member.get<double>());
        } else if (member.is_string()) {
            target.addString(key, member.get_ref<const std::string&>().c_str());
        } else if (member.is_array() && !member.empty()) {
            // The first element decides how the whole array is read. In [1, 2, "x"] the third
            // element throws before addList runs, so no part of that list is added.
            const json& first = member.front();
            if (first.is_number()) {
                list values;
                values.reserve(member.size());
                for (const json& element : member)
                    values.push(element.get<double>());
                target.addList(key, values);
            } else if (first.is_object()) {
                // The element is created before it is read, so a null in the middle keeps its
                // position: [{"a":1}, null, {"b":2}] asks for elements 0, 1 and 2, and adds
                // nothing to element 1.
                for (std::size_t i = 0; i < member.size(); ++i)
                    readObject(member[i], *target.getSubStateAt(key, i), depth + 1);
            }
        } else if (member.is_object()) {
            // Only a boolean true marks a buffer; an object with "binary": 1 is read as an
            // ordinary sub-state.
            const json& binary = memberOrNull(member, "binary");
            if (binary.is_boolean() && binary.get<bool>())
                target.addBuffer(key, jsonToBuffer(member));
            else
                readObject(member, *target.getSubState(key), depth + 1);
        }
    }
}

// A source without data yields size 0 whatever size it states, so the memcpy never reads from
// null. The copy owns a block of its own.
SerializedBuffer copyBuffer(const SerializedBuffer& source)
{
    SerializedBuffer copy(source.type, source.data != nullptr ? source.size : 0);
    if (copy.size > 0)
        std::memcpy(copy.data, source.data, static_cast<std::size_t>(copy.size));
    return copy;
}

// Declared ahead because copyValue and copyInto call each other, once per level of the tree.
void copyInto(const PatcherState& source, PatcherStateInterface& target);

void copyValue(const char* key, const ValueHolder& held, PatcherStateInterface& target)
{
    switch (held.getType()) {
    case ValueType::Float:
        target.addFloat(key, held.get<float>());
        break;
    case ValueType::Double:
        target.addDouble(key, held.get<double>());
        break;
    case ValueType::UInt32:
        target.addUInt32(key, held.get<std::uint32_t>());
        break;
    case ValueType::UInt64:
        target.addUInt64(key, held.get<std::uint64_t>());
        break;
    case ValueType::SubState:
        // A null sub-state is skipped before getSubState runs, so the target gets no entry for it.
        if (const auto& sub = held.get<PatcherStateSharedPtr>())
            copyInto(*sub, *target.getSubState(key));
        break;
    case ValueType::StateList:
        if (const auto& elements = held.get<StateListSharedPtr>()) {
            // The count is taken once, because stateListElement can add elements to the source's
            // shared list while the loop runs.
            const std::uint64_t n = elements->size();
            for (std::uint64_t i = 0; i < n; ++i)
                copyInto(stateListElement(*elements, i), *target.getSubStateAt(key, i));
        }
        break;
    case ValueType::List:
        target.addList(key, held.get<list>());
        break;
    case ValueType::Buffer:
        target.addBuffer(key, copyBuffer(held.get<SerializedBuffer>()));
        break;
    case ValueType::Valueless:
        // A holder left without a value by a failed assignment stops the copy instead of being
        // skipped; entries copied earlier stay in the target.
        throw BadValueAccess();
    case ValueType::Empty:
    case ValueType::ProcessObject:
    case ValueType::DataRef:
    case ValueType::BlockRecord:
    case ValueType::MemoryBlock:
    case ValueType::String:
    case ValueType::Bool:
    case ValueType::RawValue:
    case ValueType::Pointer:
    default:
        break; // texts, bools and the reference kinds are not copied
    }
}

void copyInto(const PatcherState& source, PatcherStateInterface& target)
{
    for (const auto& [key, held] : source)
        copyValue(key.c_str(), held, target);
}

} // namespace

// Whatever reason the scan gives for refusing, it comes out as JsonDepthError with the scan's
// message.
void checkJsonNesting(std::string_view text, int maxDepth)
{
    OutsideJsonBounds bounds;
    bounds.maxDepth = maxDepth;
    if (std::string error; !scanOutsideJson(text, bounds, error))
        throw JsonDepthError(error);
}

nlohmann::json patcherStateToJson(const PatcherState& tree)
{
    // Starts as null and becomes an object at the first keyed assignment below.
    json result;
    for (const auto& [key, held] : tree) {
        json value;
        // Separates leaving a key out from writing null: an empty state list drops its key, while
        // an empty list or a null sub-state is written as null.
        bool store = true;
        switch (held.getType()) {
        case ValueType::Float:
            // Widening is exact but shows the float's rounding: 0.1f is written as
            // 0.10000000149011612.
            value = static_cast<double>(held.get<float>());
            break;
        case ValueType::Double:
            value = held.get<double>();
            break;
        case ValueType::UInt32:
            value = held.get<std::uint32_t>();
            break;
        case ValueType::UInt64:
            value = held.get<std::uint64_t>();
            break;
        // Texts are written here although copyValue leaves them out.
        case ValueType::String:
            value = std::string(held.get<String>().view());
            break;
        case ValueType::SubState: {
            const auto& sub = held.get<PatcherStateSharedPtr>();
            value = sub != nullptr ? patcherStateToJson(*sub) : json();
            break;
        }
        case ValueType::StateList: {
            const auto& elements = held.get<StateListSharedPtr>();
            const std::uint64_t n = elements != nullptr ? elements->size() : 0;
            if (n == 0) {
                store = false;
                break;
            }
            value = json::array();
            for (std::uint64_t i = 0; i < n; ++i)
                value.push_back(patcherStateToJson(stateListElement(*elements, i)));
            break;
        }
        case ValueType::List: {
            const list& values = held.get<list>();
            if (values.empty())
                break; // null
            value = json::array();
            for (std::uint64_t i = 0; i < values.length(); ++i)
                value.push_back(values.at(i));
            break;
        }
        case ValueType::Buffer:
            value = bufferToJson(held.get<SerializedBuffer>());
            break;
        case ValueType::Valueless:
            throw BadValueAccess();
        case ValueType::Empty:
        case ValueType::ProcessObject:
        case ValueType::DataRef:
        case ValueType::BlockRecord:
        case ValueType::MemoryBlock:
        case ValueType::Bool:
        case ValueType::RawValue:
        case ValueType::Pointer:
        default:
            store = false;
            break;
        }
        if (store)
            result[std::string(key.view())] = std::move(value);
    }
    return result;
}

// The top object is level 1, so 512 nested levels pass and the 513th throws.
void jsonToPatcherState(const nlohmann::json& value, PatcherStateInterface& target) { readObject(value, target, 1); }

// With its default settings dump throws when a text is not valid UTF-8.
std::string serializePatcherState(const PatcherState& tree) { return patcherStateToJson(tree).dump(); }

PatcherStateUniquePtr parsePatcherState(std::string text)
{
    // Must come before json::parse and the recursive reading, so that too deep a text is refused
    // before a value is built from it.
    checkJsonNesting(text);
    auto tree = std::make_unique<PatcherState>();
    const json parsed = json::parse(text);
    jsonToPatcherState(parsed, *tree);
    return tree;
}

// With a PatcherState as target, a number, list or buffer does not replace an entry under the same
// key, while a sub-state is merged into one already there.
void copyPatcherState(const PatcherState& source, PatcherStateInterface& target) { copyInto(source, target); }

void parseNamedPresets(const std::string& text, NamedPresetList& presets)
{
    checkJsonNesting(text);
    const json parsed = json::parse(text);
    auto readElement = [&presets](const json& element) {
        if (!element.is_object())
            return;
        // The name is required and must be a text; an absent preset is allowed and gives an entry
        // with an empty state.
        std::string name = memberOrNull(element, "name").get<std::string>();
        const json preset = memberOrNull(element, "preset");
        auto entry = std::make_shared<NamedPresetEntry>();
        entry->name = std::move(name);
        entry->preset = std::make_shared<PatcherState>();
        jsonToPatcherState(preset, *entry->preset);
        // Appended last, so an element that throws leaves no half-filled entry in the list.
        presets.push_back(std::move(entry));
    };
    // For an object the loop visits the member values and ignores their keys:
    // {"a":{"name":"x","preset":{}}} adds one entry named x.
    if (parsed.is_array() || parsed.is_object()) {
        for (const json& element : parsed)
            readElement(element);
    } else if (!parsed.is_null()) {
        readElement(parsed);
    }
}

std::string makeHashedParameterId(const char* parameterId)
{
    // The prefix, 8 digits and the terminator need 18 characters. A hash of 0x2a gives
    // "hashed_0x0000002a".
    char text[24];
    std::snprintf(text, sizeof text, "hashed_0x%08x", static_cast<unsigned>(tagHash(parameterId)));
    return text;
}

std::string makeHashedParameterId(const ParameterInterface& parameters, ParameterIndex index)
{
    return makeHashedParameterId(parameters.getParameterId(index));
}

} // namespace PRT
