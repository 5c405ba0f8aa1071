/*
 * Gathers the fixed limits and the caller's depth into one bounds value, then hands text and
 * bounds to the runtime's reader, once for each of the two tree types.
 */
#include "plugin/core/state/OutsideJson.h"

namespace QV {

PRT::OutsideJsonBounds outsideJsonBounds(int maxDepth)
{
    PRT::OutsideJsonBounds bounds;
    // The one bound a caller can choose; the others are the same for both parsers.
    bounds.maxDepth = maxDepth;
    bounds.maxObjectMembers = maxOutsideJsonObjectMembers;
    bounds.maxValues = maxOutsideJsonValues;
    bounds.maxNameBytes = maxOutsideJsonNameBytes;
    bounds.juceWriterForms = true;
    return bounds;
}

std::optional<nlohmann::json> parseOutsideJson(std::string_view text, std::string& error, int maxDepth)
{
    return PRT::readOutsideJsonText(text, outsideJsonBounds(maxDepth), error);
}

std::optional<nlohmann::ordered_json> parseOutsideOrderedJson(std::string_view text, std::string& error, int maxDepth)
{
    return PRT::readOutsideOrderedJsonText(text, outsideJsonBounds(maxDepth), error);
}

} // namespace QV
