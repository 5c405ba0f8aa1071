#pragma once

// Host parameters made from the patch's parameters. They keep no value of
// their own: every read and write goes to the core object's parameter
// interface (atomic shadow values and a lock-free queue), so any host thread
// may use them.

#include "runtime/CoreObject.h"
#include "runtime/ParameterInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace PRT {

class FloatParameter : public juce::RangedAudioParameter
{
public:
    // The identity the host sees is the patch parameter id (e.g. "Decay")
    // with the version hint; the hashed form of the id ("hashed_0x...") is
    // kept for anything that addresses parameters by hash.
    FloatParameter(ParameterIndex index, const ParameterInfoRecord& info, CoreObject& core, int versionHint,
                   bool automatable);
    ~FloatParameter() override;

    float getValue() const override;
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    juce::String getName(int maximumStringLength) const override;
    // The unit as hosts show it: plain text, "°" where the patch writes
    // "&deg;".
    juce::String getLabel() const override;
    juce::String getText(float normalisedValue, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;
    bool isAutomatable() const override;
    // A parameter with steps (Sphere, Bypass) is reported to hosts as
    // stepped, so that a host offers only its positions, the values the
    // patch takes and saves.
    bool isDiscrete() const override;
    juce::String getParameterID() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    ParameterIndex getPatchIndex() const noexcept { return index; }
    const juce::String& getHashedId() const noexcept { return hashedId; }

protected:
    ParameterIndex index;
    CoreObject& core;

private:
    juce::String unit;
    juce::String name;
    float defaultValue;
    juce::NormalisableRange<float> range;
    bool automatable;
    juce::String hashedId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FloatParameter)
};

class EnumParameter : public FloatParameter
{
public:
    EnumParameter(ParameterIndex index, const ParameterInfoRecord& info, CoreObject& core, int versionHint,
                  bool automatable);
    ~EnumParameter() override;

    // The enumeration text at the rounded (ties to even) patch value; empty
    // outside the list; cut to the maximum length.
    juce::String getText(float normalisedValue, int maximumStringLength) const override;

private:
    std::vector<juce::String> texts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EnumParameter)
};

// Makes host parameters for the runtime host adapter. It keeps a copy of each
// parameter's "meta" object from the patcher description.
class JuceAudioParameterFactory
{
public:
    using MetaMap = std::unordered_map<ParameterIndex, nlohmann::json>;

    // Reads the "meta" objects of the description's "parameters" list; a
    // malformed element ends the reading (reported on standard error), what
    // was read before it stays.
    explicit JuceAudioParameterFactory(const nlohmann::json& patcherDescription);
    JuceAudioParameterFactory(const JuceAudioParameterFactory&) = default;
    JuceAudioParameterFactory& operator=(const JuceAudioParameterFactory&) = default;
    virtual ~JuceAudioParameterFactory();

    // An enumeration parameter when the info has texts and steps, else a
    // float parameter; none when the factory refuses the parameter.
    virtual std::unique_ptr<FloatParameter> createParameter(CoreObject& core, ParameterIndex index,
                                                            const ParameterInfoRecord& info, int versionHint,
                                                            const nlohmann::json& meta);
    virtual std::unique_ptr<FloatParameter> createEnumParameter(CoreObject& core, ParameterIndex index,
                                                                const ParameterInfoRecord& info, int versionHint,
                                                                const nlohmann::json& meta);
    virtual std::unique_ptr<FloatParameter> createFloatParameter(CoreObject& core, ParameterIndex index,
                                                                 const ParameterInfoRecord& info, int versionHint,
                                                                 const nlohmann::json& meta);

    const MetaMap& getMetaMap() const noexcept { return metaMap; }

private:
    MetaMap metaMap;
};

// "automate" of a parameter's meta when it is a JSON boolean, else true.
bool isParameterAutomatable(const nlohmann::json& meta);

// The host parameter for patch parameter `index`, or none for a parameter
// that is not visible or that the factory refuses.
std::unique_ptr<FloatParameter> createParameterFromInfo(JuceAudioParameterFactory& factory, CoreObject& core,
                                                        ParameterIndex index);

// Whether the info describes an enumeration.
inline bool hasEnumTexts(const ParameterInfoRecord& info) noexcept
{
    return info.enumValues != nullptr && info.steps > 0;
}

} // namespace PRT
