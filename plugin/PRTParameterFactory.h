#pragma once

#include "plugin/PRTParameters.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_set>

namespace QV {

// The product's parameter factory: hides whole categories of patch
// parameters from the host (a name's category is the lower-cased text after
// its first "_"), drops an exposed category from the host name ("Sphere_Lite"
// shows as "Sphere") and records the maps that the programs use.
class PRTParameterFactory : public PRT::JuceAudioParameterFactory
{
public:
    explicit PRTParameterFactory(const nlohmann::json& patcherDescription);
    PRTParameterFactory(const PRTParameterFactory&) = default;
    PRTParameterFactory& operator=(const PRTParameterFactory&) = default;
    ~PRTParameterFactory() override;

    std::unique_ptr<PRT::FloatParameter> createParameter(PRT::CoreObject& core, PRT::ParameterIndex index,
                                                         const PRT::ParameterInfoRecord& info, int versionHint,
                                                         const nlohmann::json& meta) override;

    // Host names of parameters whose meta holds "preserve".
    const std::unordered_set<juce::String>& getPreservedNames() const noexcept { return preservedNames; }
    // Host name -> patch parameter index.
    const std::map<std::string, PRT::ParameterIndex>& getDisplayNameMap() const noexcept { return displayNames; }
    // Patch parameter index -> host parameter index.
    const std::map<PRT::ParameterIndex, int>& getHostIndexMap() const noexcept { return hostIndices; }

    // The lower-cased text after the first "_" when that "_" is not the
    // first character; none otherwise.
    static std::optional<juce::String> getParameterCategory(const juce::String& name);
    // "debug", "free", "pro" and "std" are hidden; every other category shows.
    static bool isExposedCategory(const juce::String& category);

private:
    std::unordered_set<juce::String> preservedNames;
    std::map<std::string, PRT::ParameterIndex> displayNames;
    std::map<PRT::ParameterIndex, int> hostIndices;
    int parameterCount = 0;
};

} // namespace QV
