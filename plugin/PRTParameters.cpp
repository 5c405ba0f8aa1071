/*
 * Connects host parameters to the parameters of a patch's core object. createParameterFromInfo is
 * the way in: it fetches the info record, drops invisible parameters, looks up the meta object
 * that the factory's constructor stored, and hands both to the virtual createParameter, which
 * picks the enumeration or the float kind. A finished parameter asks the core for its value and
 * conversions at each call, while its name, unit, default, range and texts are fixed at
 * construction.
 */
#include "plugin/PRTParameters.h"

#include "plugin/PluginLog.h"

#include "runtime/PatchStateJson.h"

#include <cmath>

namespace PRT {

namespace {

juce::String fromUtf8(const char* text)
{
    return text != nullptr ? juce::String(juce::CharPointer_UTF8(text)) : juce::String();
}

// Hosts show a unit as plain text. The patch writes the degree sign as the
// HTML reference "&deg;" (the page shows the patch's units as HTML and keeps
// reading them from the patch); hosts get the sign itself.
juce::String unitForHosts(const char* unit)
{
    return fromUtf8(unit).replace("&deg;", juce::String(juce::CharPointer_UTF8("\xc2\xb0")));
}

// The range a host sees. A parameter with steps gets interval 1 and no skew, and isDiscrete later
// reads that interval. A continuous one gets interval 0 and the inverse of the patch's exponent,
// because JUCE raises the position to 1/skew: with min 0, max 100 and exponent 2 the skew is 0.5,
// and position 0.5 gives 0.5 squared, or 25.
juce::NormalisableRange<float> rangeFor(const ParameterInfoRecord& info)
{
    const auto start = static_cast<float>(info.min);
    const auto end = static_cast<float>(info.max);
    if (info.steps != 0)
        return {start, end, 1.0f, 1.0f};
    return {start, end, 0.0f, static_cast<float>(1.0 / info.exponent), false};
}

} // namespace

// Texts from the info record are copied into JUCE strings, so the record may go away after
// construction. The core is kept by reference and must outlive the parameter. The default is
// converted once here and stored normalised, as the host expects it.
FloatParameter::FloatParameter(ParameterIndex patchIndex, const ParameterInfoRecord& info, CoreObject& coreObject,
                               int versionHint, bool isAutomatable)
    : juce::RangedAudioParameter(juce::ParameterID(fromUtf8(coreObject.getParameterId(patchIndex)), versionHint),
                                 fromUtf8(coreObject.getParameterName(patchIndex))),
      index(patchIndex), core(coreObject), unit(unitForHosts(info.unit)), name(fromUtf8(info.displayName)),
      defaultValue(static_cast<float>(coreObject.convertToNormalizedParameterValue(patchIndex, info.initialValue))),
      range(rangeFor(info)), automatable(isAutomatable),
      hashedId(fromUtf8(makeHashedParameterId(coreObject, patchIndex).c_str()))
{
    // Without a display name the parameter id stands in, so getName still has something to show.
    if (name.isEmpty())
        name = fromUtf8(coreObject.getParameterId(patchIndex));
}

FloatParameter::~FloatParameter() = default;

float FloatParameter::getValue() const { return static_cast<float>(core.getNormalisedParameter(index)); }

// Compares with the core's present value first, so a host that repeats the same position sends
// nothing to the core.
void FloatParameter::setValue(float newValue)
{
    // A host may hand over a value that is not a number; it names no
    // position of the parameter, so the parameter keeps its value rather
    // than carrying the NaN into the patch and back to the host.
    if (std::isnan(newValue) || newValue == getValue())
        return;
    core.setNormalisedParameter(index, static_cast<double>(newValue), 0);
}

float FloatParameter::getDefaultValue() const { return defaultValue; }

juce::String FloatParameter::getName(int maximumStringLength) const { return name.substring(0, maximumStringLength); }

juce::String FloatParameter::getLabel() const { return unit; }

juce::String FloatParameter::getText(float normalisedValue, int) const
{
    if (std::isnan(normalisedValue))
        return {};
    // The core does the conversion, not the range member, so the text follows the patch's own
    // mapping. A patch value of 0.5 reads "0.50".
    const auto value = static_cast<float>(core.convertFromNormalizedParameterValue(index, normalisedValue));
    return juce::String(value, 2);
}

float FloatParameter::getValueForText(const juce::String& text) const
{
    // JUCE reads "nan" as a number; like any other text that is no number it
    // counts as 0.
    double number = text.getDoubleValue();
    if (std::isnan(number))
        number = 0.0;
    return static_cast<float>(core.convertToNormalizedParameterValue(index, number));
}

bool FloatParameter::isAutomatable() const { return automatable; }

bool FloatParameter::isDiscrete() const { return range.interval > 0.0f; }

juce::String FloatParameter::getParameterID() const { return fromUtf8(core.getParameterId(index)); }

const juce::NormalisableRange<float>& FloatParameter::getNormalisableRange() const { return range; }

// Copies one text per step, so a text's place in the list is the patch value it stands for. With
// no enumeration array the list stays empty and getText gives empty text.
EnumParameter::EnumParameter(ParameterIndex patchIndex, const ParameterInfoRecord& info, CoreObject& coreObject,
                             int versionHint, bool isAutomatable)
    : FloatParameter(patchIndex, info, coreObject, versionHint, isAutomatable)
{
    if (info.enumValues != nullptr)
        for (std::int32_t i = 0; i < info.steps; ++i)
            texts.push_back(fromUtf8(info.enumValues[i]));
}

EnumParameter::~EnumParameter() = default;

juce::String EnumParameter::getText(float normalisedValue, int maximumStringLength) const
{
    const double value = std::nearbyint(core.convertFromNormalizedParameterValue(index, normalisedValue));
    juce::String text;
    // The bounds are checked while the value is still a double, since casting a negative number or
    // NaN to an index would be undefined; NaN fails both comparisons and leaves the text empty.
    // With three texts, 1.4 rounds to 1 and picks the second, while 3 gives none.
    if (value >= 0.0 && value < static_cast<double>(texts.size()))
        text = texts[static_cast<std::size_t>(value)];
    return text.substring(0, maximumStringLength);
}

JuceAudioParameterFactory::JuceAudioParameterFactory(const nlohmann::json& patcherDescription)
{
    try {
        if (!patcherDescription.is_object())
            return;
        const auto found = patcherDescription.find("parameters");
        if (found == patcherDescription.end() || !found->is_array())
            return;
        // An element that is no object, or lacks a numeric index or an object as meta, is skipped
        // and reading goes on with the next. If two elements share an index, the later meta
        // replaces the earlier one.
        for (const auto& element : *found) {
            if (!element.is_object())
                continue;
            const auto indexMember = element.find("index");
            const auto metaMember = element.find("meta");
            if (indexMember == element.end() || !indexMember->is_number() || metaMember == element.end() ||
                !metaMember->is_object())
                continue;
            metaMap[indexMember->get<ParameterIndex>()] = *metaMember;
        }
    } catch (const std::exception& e) {
        QV::logRefusal(std::string("exception reading parameters json ") + e.what());
    }
}

JuceAudioParameterFactory::~JuceAudioParameterFactory() = default;

std::unique_ptr<FloatParameter> JuceAudioParameterFactory::createParameter(CoreObject& core, ParameterIndex index,
                                                                           const ParameterInfoRecord& info,
                                                                           int versionHint, const nlohmann::json& meta)
{
    if (hasEnumTexts(info))
        return createEnumParameter(core, index, info, versionHint, meta);
    return createFloatParameter(core, index, info, versionHint, meta);
}

std::unique_ptr<FloatParameter> JuceAudioParameterFactory::createEnumParameter(CoreObject& core, ParameterIndex index,
                                                                               const ParameterInfoRecord& info,
                                                                               int versionHint,
                                                                               const nlohmann::json& meta)
{
    return std::make_unique<EnumParameter>(index, info, core, versionHint, isParameterAutomatable(meta));
}

std::unique_ptr<FloatParameter> JuceAudioParameterFactory::createFloatParameter(CoreObject& core, ParameterIndex index,
                                                                                const ParameterInfoRecord& info,
                                                                                int versionHint,
                                                                                const nlohmann::json& meta)
{
    return std::make_unique<FloatParameter>(index, info, core, versionHint, isParameterAutomatable(meta));
}

// Only a real JSON boolean counts: "automate": false turns automation off, but 0 or the string
// "false" leaves it on, as does a missing meta object.
bool isParameterAutomatable(const nlohmann::json& meta)
{
    if (meta.is_object()) {
        const auto found = meta.find("automate");
        if (found != meta.end() && found->is_boolean())
            return found->get<bool>();
    }
    return true;
}

std::unique_ptr<FloatParameter> createParameterFromInfo(JuceAudioParameterFactory& factory, CoreObject& core,
                                                        ParameterIndex index)
{
    // The fields get defaults before the core fills the record, so one the core leaves untouched
    // still has a defined value. Visible starts as false, so a record that is not filled in yields
    // no parameter.
    ParameterInfoRecord info;
    info.ioType = IOTypeUndefined;
    info.min = 0;
    info.max = 1;
    info.initialValue = 0;
    info.exponent = 1;
    info.steps = 0;
    info.debug = info.saveable = info.transmittable = info.initialized = info.visible = false;
    info.enumValues = nullptr;
    info.displayName = "";
    info.unit = "";
    info.signalIndex = INVALID_SIGNAL_INDEX;
    core.getParameterInfo(index, &info);
    if (!info.visible)
        return nullptr;

    // Stays JSON null when the description had no meta for this index; the checks for an object
    // then leave the version hint at 1 and the parameter automatable.
    nlohmann::json meta;
    if (const auto found = factory.getMetaMap().find(index); found != factory.getMetaMap().end())
        meta = found->second;

    int versionHint = 1;
    if (meta.is_object()) {
        const auto hint = meta.find("versionhint");
        // A hint written as a float is cut to its whole part, so 2.0 and 2.7 both give 2; a hint
        // that is not a number is ignored.
        if (hint != meta.end() && hint->is_number())
            versionHint = hint->is_number_float() ? static_cast<int>(hint->get<double>()) : hint->get<int>();
    }
    // The call is virtual, so a derived factory may rename the parameter or still return none;
    // callers must handle a null result even for a visible parameter.
    return factory.createParameter(core, index, info, versionHint, meta);
}

} // namespace PRT
