/*
 * Brings JSON text from outside into juce::var in two steps. readOutsideJson tests the byte
 * length, lets parseOutsideOrderedJson build the tree, and passes that tree to jsonToVar, which
 * rebuilds it recursively with one level less to spend at each object or array. A refusal or an
 * exception comes back as an empty optional with its reason in the error text.
 */
#include "plugin/JsonToVar.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace QV {

juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

juce::var jsonToVar(const nlohmann::ordered_json& value, int maxDepth)
{
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
    case Type::object: {
        // With maxDepth 1, {"a":[1]} becomes an object whose "a" is void: the inner array is
        // reached with 0 levels left.
        if (maxDepth <= 0)
            return {};
        auto* object = new juce::DynamicObject();
        // JUCE's texts end at a NUL character, and JUCE names no member with
        // the empty text: a member whose name is empty up to its first NUL
        // is left out. (Two names equal up to a NUL name one member, which
        // takes the last value.)
        for (auto it = value.begin(); it != value.end(); ++it)
            if (const auto name = fromUtf8(it.key()); name.isNotEmpty())
                object->setProperty(juce::Identifier(name), jsonToVar(*it, maxDepth - 1));
        // The var takes a counted reference to the object, which deletes it when the last var lets
        // go.
        return juce::var(object);
    }
    case Type::array: {
        if (maxDepth <= 0)
            return {};
        juce::Array<juce::var> array;
        // The up-front reservation stops at 1048576 elements; a longer array still converts in
        // full and grows as elements are added.
        array.ensureStorageAllocated(static_cast<int>(std::min<std::size_t>(value.size(), 1u << 20)));
        for (const auto& element : value)
            array.add(jsonToVar(element, maxDepth - 1));
        return juce::var(std::move(array));
    }
    case Type::string:
        return fromUtf8(value.get_ref<const std::string&>());
    case Type::boolean:
        return value.get<bool>();
    case Type::number_integer: {
        const auto number = value.get<std::int64_t>();
        // JUCE keeps int and int64 as separate var types, so the smaller is chosen when the value
        // fits: -5 becomes an int, -3000000000 an int64.
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return static_cast<int>(number);
        return static_cast<juce::int64>(number);
    }
    case Type::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return static_cast<int>(number);
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<juce::int64>::max()))
            return static_cast<juce::int64>(number);
        // Reached only above the int64 maximum, so 9223372036854775808 becomes a double, and
        // larger values may lose their low digits.
        return static_cast<double>(number);
    }
    case Type::number_float:
        return value.get<double>();
    case Type::null:
    case Type::binary:
    case Type::discarded:
    default:
        return {};
    }
}

std::optional<juce::var> readOutsideJson(std::string_view text, const OutsideJsonLimits& limits, std::string& error)
{
    try {
        if (text.size() > limits.maxBytes) {
            error = "longer than " + std::to_string(limits.maxBytes) + " bytes";
            return std::nullopt;
        }
        const auto parsed = parseOutsideOrderedJson(text, error, limits.maxDepth);
        if (!parsed)
            return std::nullopt;
        return jsonToVar(*parsed, limits.maxDepth);
    } catch (const std::exception& e) {
        // Exceptions from parsing or conversion end here, so the caller has one kind of failure to
        // handle.
        error = std::string("could not be read: ") + e.what();
    }
    return std::nullopt;
}

} // namespace QV
