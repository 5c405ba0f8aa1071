/*
 * Builds the meter frame for the page from the processor's level meters and holds it back once
 * silence has lasted long enough. The only state kept between calls is the count of quiet frames,
 * so the result depends on the calls before it.
 */
#include "editor/VRBAudioEditor.h"

#include "plugin/VRBAudioProcessor.h"

#include <cmath>

namespace {

juce::var pair(const std::array<float, 2>& values)
{
    return juce::Array<juce::var>{static_cast<double>(values[0]), static_cast<double>(values[1])};
}

juce::var dryWet(const std::array<float, 2>& dry, const std::array<float, 2>& wet)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("dry", pair(dry));
    object->setProperty("wet", pair(wet));
    return juce::var(object);
}

} // namespace

// The base class is built first; it can take the dimensions already because they are a static
// constant, not a member of this object.
VRBAudioEditor::VRBAudioEditor(VRBAudioProcessor& p, PRT::CoreObject& core, QV::WebView::Options options,
                               QV::EditorPlatform platform)
    : QV::PRTAudioEditor(p, core, std::move(options), dimensions, std::move(platform))
{}

VRBAudioEditor::~VRBAudioEditor() = default;

std::optional<juce::var> VRBAudioEditor::getDynamicData(const juce::String& name)
{
    if (name != "draw.json")
        return std::nullopt;
    QV::LevelMeters::Reading reading;
    // The cast holds because the constructor accepts only a VRBAudioProcessor.
    if (!static_cast<VRBAudioProcessor&>(processor).getLevelMeters().takeReading(reading))
        return std::nullopt;
    const auto quiet = [](const std::array<float, 2>& levels) {
        return std::abs(levels[0]) <= quietLevel && std::abs(levels[1]) <= quietLevel;
    };
    // All eight levels must be quiet. With a count of 31 the frame is still given and the count
    // becomes 32; the next quiet one is withheld. A NaN level fails the comparison and so counts
    // as not quiet.
    if (quiet(reading.peakDry) && quiet(reading.peakWet) && quiet(reading.rmsDry) && quiet(reading.rmsWet)) {
        if (quietFrames >= quietFramesToBlack)
            return std::nullopt;
        ++quietFrames;
    } else {
        quietFrames = 0;
    }
    auto* frame = new juce::DynamicObject();
    frame->setProperty("peak", dryWet(reading.peakDry, reading.peakWet));
    frame->setProperty("rms", dryWet(reading.rmsDry, reading.rmsWet));
    return juce::var(frame);
}
