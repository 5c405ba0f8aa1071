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
    // "wet"}} when the meters have new data (taking it resets them) that
    // can change the page's display; no value otherwise, and for every
    // other name.
    //
    // A frame whose levels all lie at or below `quietLevel` (-160 dBFS;
    // silent peaks are held at 1e-9) adds less than half a colour step to
    // the display, and after `quietFramesToBlack` of them in a row its
    // fading trail is black (0.8^32 of full white is 0.2 of a step). The
    // quiet frames after those would make the page draw the same black
    // picture again, a repaint of the whole page 21 times a second: they
    // are taken from the meters but not given.
    std::optional<juce::var> getDynamicData(const juce::String& name) override;

    static constexpr float quietLevel = 1e-8f;
    static constexpr int quietFramesToBlack = 32;

private:
    int quietFrames = 0; // quiet meter frames given in a row
};
