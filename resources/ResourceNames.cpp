/*
 * Maps file names to resource names and checks file names by plain ASCII ranges, independent of
 * the locale. The mapping is not one-to-one: "a-b.js" and "ab.js" both give "ab_js".
 */
#include "resources/ResourceNames.h"

namespace VRB {

std::string resourceNameFor(std::string_view fileName)
{
    std::string name;
    // Characters are replaced or dropped, never added, so one reservation suffices.
    name.reserve(fileName.size());
    for (const char c : fileName) {
        if (c == '-')
            continue;
        name.push_back(c == '.' ? '_' : c);
    }
    return name;
}

bool isValidResourceFileName(std::string_view fileName) noexcept
{
    const auto isLetterOrUnderscore = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The empty test must come first, since front() needs a character.
    if (fileName.empty() || !isLetterOrUnderscore(fileName.front()))
        return false;
    for (const char c : fileName.substr(1)) {
        if (!isLetterOrUnderscore(c) && !isDigit(c) && c != '.' && c != '-')
            return false;
    }
    return true;
}

} // namespace VRB
