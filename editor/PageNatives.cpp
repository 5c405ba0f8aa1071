// The editor's native functions that do more than pass their arguments on:
// parameter values, the window size and the page's state.
// Arguments are outside input: a missing or mistyped one answers false and
// changes nothing; numbers are clamped as doubles before any conversion.

#include "editor/PRTAudioEditor.h"

#include "plugin/PRTAudioProcessor.h"
#include "plugin/PRTParameters.h"
#include "runtime/CoreObject.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace QV {
namespace {

// Infinity and NaN pass through as numbers, so each caller must bound the result before using it.
// A boolean or a numeric string gives nothing.
std::optional<double> numberAt(const juce::Array<juce::var>& arguments, int i)
{
    if (i >= arguments.size())
        return std::nullopt;
    const auto& value = arguments[i];
    if (!(value.isInt() || value.isInt64() || value.isDouble()))
        return std::nullopt;
    return static_cast<double>(value);
}

} // namespace

juce::var PRTAudioEditor::setParamValue(const Arguments& arguments)
{
    const auto index = numberAt(arguments, 0);
    const auto value = numberAt(arguments, 1);
    // NaN has to be refused here, because std::clamp returns it unchanged. Infinity may pass: the
    // clamp brings it to an end of the range.
    if (!index || !value || std::isnan(*value))
        return false;
    const auto& parameters = processor.getParameters();
    const int hostIndex = truncateToInt(*index);
    if (hostIndex < 0 || hostIndex >= parameters.size())
        return false;
    // A parameter of another class has no range to clamp against here, so it answers false and
    // keeps its value.
    auto* parameter = dynamic_cast<PRT::FloatParameter*>(parameters[hostIndex]);
    if (parameter == nullptr)
        return false;
    const auto& range = parameter->getNormalisableRange();
    // Clamped in double first: a float cannot hold every number the page
    // may send.
    const double bounded = std::clamp(*value, static_cast<double>(range.start), static_cast<double>(range.end));
    // Snapping works in the parameter's own units and so comes before the conversion to the 0 to 1
    // that the host expects. In a linear range of 0 to 10 with steps of 0.5, 3.3 snaps to 3.5 and
    // is sent as 0.35; 12.3 is clamped to 10 and sent as 1.
    const float normalised = range.convertTo0to1(range.snapToLegalValue(static_cast<float>(bounded)));
    parameter->setValueNotifyingHost(normalised);
    if (processor.getLog().isEnabled())
        logUi("Changed param #" + juce::String(hostIndex), processor.getTrackData().getName());
    return "true";
}

juce::var PRTAudioEditor::setSettingValue(const Arguments& arguments)
{
    // Only "ui_w", in any case, with a number has an effect. Other calls change nothing and get
    // the same "true".
    if (arguments.size() >= 2 && arguments[0].isString() && arguments[0].toString().equalsIgnoreCase("ui_w")) {
        if (const auto value = numberAt(arguments, 1))
            setWindowWidth(truncateToInt(*value));
    }
    return "true";
}

juce::var PRTAudioEditor::fitWindowInRectangle(const Arguments& arguments)
{
    // Arguments 0 and 1 are not read: only the size of the rectangle matters here, not its
    // position.
    const auto width = numberAt(arguments, 2);
    const auto height = numberAt(arguments, 3);
    if (!width || !height)
        return false;
    setWindowWidth(dimensions.widthToFit(truncateToInt(*width), truncateToInt(*height)));
    return true;
}

juce::var PRTAudioEditor::getParameterDescription(const juce::String& displayName, std::string& unknownLines)
{
    const auto index = processor.findParameterIndexByName(displayName);
    if (!index.has_value()) {
        unknownLines.append("[PARAM] Unknown param: ").append(displayName.toStdString()).append("\n");
        return {};
    }
    const auto& hostIndices = processor.getParameterFactory().getHostIndexMap();
    const auto hostIndex = hostIndices.find(*index);
    if (hostIndex == hostIndices.end())
        return {}; // hidden from the host, so from the page too
    // Every field gets a value before the call, so that one the engine does not fill in still
    // reads as something defined.
    PRT::ParameterInfoRecord info;
    info.min = 0;
    info.max = 1;
    info.initialValue = 0;
    info.exponent = 1;
    info.unit = "";
    coreObject.getParameterInfo(*index, &info);
    auto* description = new juce::DynamicObject();
    description->setProperty("name", displayName);
    // The host's index, not the engine's: the page hands it back to setParamValue and meets it
    // again in "juce::param" events.
    description->setProperty("index", hostIndex->second);
    description->setProperty("value", static_cast<double>(coreObject.getParameterValue(*index)));
    description->setProperty("unit", juce::String::fromUTF8(info.unit != nullptr ? info.unit : ""));
    description->setProperty("min", info.min);
    description->setProperty("max", info.max);
    description->setProperty("default", info.initialValue);
    description->setProperty("exponent", info.exponent);
    return juce::var(description);
}

juce::var PRTAudioEditor::getPluginState(const Arguments& arguments)
{
    // Gives the browser the window's full size, which the constructor had set to zero.
    resized();

    // The lines for unknown names go out in one write: one page message may
    // hold thousands of names.
    juce::Array<juce::var> params;
    std::string unknownLines;
    // Non-strings, unknown names and hidden parameters are left out, so `params` can be shorter
    // than the list of names. Entries are matched by their name or index, not by position.
    for (const auto& name : arguments)
        if (name.isString())
            if (auto description = getParameterDescription(name.toString(), unknownLines); description.isObject())
                params.add(description);
    if (!unknownLines.empty())
        std::cout << unknownLines << std::flush;

    auto* state = new juce::DynamicObject();
    state->setProperty("isBypassed", isStalled && detectStalls);
    state->setProperty("track", processor.getTrackData().toVar());
    state->setProperty("settings", juce::var(new juce::DynamicObject()));
    state->setProperty("uiState", processor.getPluginData().getUIState());
    state->setProperty("state", processor.getPluginData().getPluginState());
    state->setProperty("params", params);
    state->setProperty("programs", processor.getProgramLibrary().getPluginPrograms());
    // Starts the polling in timerCallback, which the constructor leaves off. A repeated call
    // merely restarts the interval.
    startTimer(tickIntervalMs);
    return juce::var(state);
}

} // namespace QV
