#pragma once

#include "editor/PRTAudioEditor.h"

class VRBAudioProcessor;

// The product's editor: its window dimensions and its live meter frame.
class VRBAudioEditor final : public QV::PRTAudioEditor
{
public:
    // The product window: aspect 2.81593108 (the float 0x40343837), widths
    // 545 to 1308, 817 by default, a 32-pixel header.
    static constexpr QV::UIDimensions dimensions{2.81593108f, 545, 817, 1308, 32};

    VRBAudioEditor(VRBAudioProcessor& processor, PRT::CoreObject& coreObject,
                   QV::WebView::Options options = QV::WebView::Options(),
                   QV::EditorPlatform platform = QV::makeSystemEditorPlatform());
    ~VRBAudioEditor() override;

    // "draw.json": the meter frame {"peak": {"dry", "wet"}, "rms": {"dry",
    // "wet"}} when the meters have new data (taking it resets them); no
    // value otherwise, and for every other name.
    std::optional<juce::var> getDynamicData(const juce::String& name) override;
};
