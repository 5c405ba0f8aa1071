/*
 * Filters and renames patch parameters on their way to the host. createParameter takes the
 * category from the patch name, returns none for a hidden one before anything is recorded, and
 * otherwise passes a renamed copy of the info to the inherited creators. It then fills the lookup
 * maps, so a copy of the factory holds only what was recorded before copying.
 */
#include "plugin/PRTParameterFactory.h"

namespace QV {

PRTParameterFactory::PRTParameterFactory(const nlohmann::json& patcherDescription)
    : PRT::JuceAudioParameterFactory(patcherDescription)
{}

PRTParameterFactory::~PRTParameterFactory() = default;

std::optional<juce::String> PRTParameterFactory::getParameterCategory(const juce::String& name)
{
    const int underscore = name.indexOfChar('_');
    if (underscore <= 0)
        return std::nullopt;
    // Only the first underscore splits, so "A_B_Pro" has the category "b_pro", which is not
    // hidden.
    return name.substring(underscore + 1).toLowerCase();
}

bool PRTParameterFactory::isExposedCategory(const juce::String& category)
{
    return category != "debug" && category != "free" && category != "pro" && category != "std";
}

std::unique_ptr<PRT::FloatParameter> PRTParameterFactory::createParameter(PRT::CoreObject& core,
                                                                          PRT::ParameterIndex index,
                                                                          const PRT::ParameterInfoRecord& info,
                                                                          int versionHint, const nlohmann::json& meta)
{
    const char* patchName = core.getParameterName(index);
    juce::String name = patchName != nullptr ? juce::String(juce::CharPointer_UTF8(patchName)) : juce::String();

    if (const auto category = getParameterCategory(name)) {
        if (!isExposedCategory(*category))
            return nullptr;
        // Counted in characters, not bytes.
        if (name.toLowerCase().endsWith(*category))
            name = name.substring(0, name.length() - category->length() - 1);
    }

    // The copy only borrows the text of nameText, which must therefore live until the parameter
    // has been constructed and has copied it.
    PRT::ParameterInfoRecord renamed = info;
    const std::string nameText = name.toStdString();
    if (name.isNotEmpty())
        renamed.displayName = nameText.c_str();

    auto parameter = PRT::hasEnumTexts(renamed) ? createEnumParameter(core, index, renamed, versionHint, meta)
                                                : createFloatParameter(core, index, renamed, versionHint, meta);

    displayNames[nameText] = index;
    // Hidden parameters returned earlier, so these numbers run from 0 without gaps, in creation
    // order.
    hostIndices[index] = parameterCount++;
    if (meta.is_object() && meta.contains("preserve"))
        preservedNames.insert(name);
    return parameter;
}

} // namespace QV
