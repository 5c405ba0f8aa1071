#pragma once

#include "patch/reverb/ReverbBlocks.h"

namespace VRB {

// The kernel~ child "p_obj-9" of a crosstalk block: the cross-feed ("wet") part.
class CrosstalkKernel : public PRT::GeneratedSubpatcher {
public:
    CrosstalkKernel() noexcept : GeneratedSubpatcher(reverb_shapes::kStereo) {}
    // Data references of the four lines come with the block's DSP.
    void reserveDataRefs() override {}
};

// A crosstalk block: stereo in and out, with a bypass that mutes its kernel~ child.
class CrosstalkBlock : public PRT::GeneratedSubpatcher {
public:
    static constexpr std::size_t kToggleTag = 4;
    static constexpr std::size_t kMessageBoxTag = 5;

    CrosstalkBlock(const PRT::SubpatcherShape& shape, const PRT::list& (*settings)()) noexcept
        : GeneratedSubpatcher(shape), settings_(settings)
    {
        adopt({{"p_obj-9", &kernel}});
    }

    // Settings input [bypass, cutoff Hz, gain, delay ms]; a number arrives as [number].
    void set_in1_list(const PRT::list& values) { settingsList_ = values; }
    void set_bypass_number(double v) noexcept;
    // The list form of the bypass (the start-up list [0]): keeps the list and
    // sets the flags from element 0, or clears them for an empty list.
    void set_bypass_list(const PRT::list& values);
    const PRT::list& bypassList() const noexcept { return bypassList_; }

    void setUpObjects() override { settingsList_ = settings_(); }
    void onStartup() override { advanceTime(engineTime()); }

    const PRT::list& settingsList() const noexcept { return settingsList_; }
    const PRT::list& messageBox() const noexcept { return messageBox_; }
    double toggle() const noexcept { return toggle_; }
    double bypassNumber() const noexcept { return bypassNumber_; }
    double splitIndex() const noexcept { return splitIndex_; }

    CrosstalkKernel kernel;

protected:
    void applyDefaults() override
    {
        splitIndex_ = 1;
        toggle_ = 0;
        bypassNumber_ = 0;
        settingsList_.reserve(8);
        bypassList_.reserve(4);
    }
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    void handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values) override;

private:
    const PRT::list& (*settings_)();
    PRT::list settingsList_;
    PRT::list messageBox_;
    PRT::list bypassList_;
    double splitIndex_ = 0;
    double toggle_ = 0;
    double bypassNumber_ = 0;
};

const PRT::list& crosstalkSettingsA();
const PRT::list& crosstalkSettingsB();
const PRT::list& crosstalkSettingsC();

#define VRB_CROSSTALK_TAGS(key)                                                                                        \
    {                                                                                                                  \
        "valin", "valout", "listin", "listout", key "/toggle_obj-2", key "/message_obj-3"                              \
    }
#define VRB_CROSSTALK_BLOCK(number, key, settings)                                                                     \
    inline constexpr const char* kCrosstalkTags##number[] = VRB_CROSSTALK_TAGS(key);                                   \
    inline constexpr PRT::SubpatcherShape kCrosstalkShape##number{                                                     \
        .inputChannels = 2, .outputChannels = 2, .signalBuffers = 2, .tags = kCrosstalkTags##number};                  \
    struct PRTSubpatcher_##number : CrosstalkBlock {                                                                   \
        PRTSubpatcher_##number() noexcept : CrosstalkBlock(kCrosstalkShape##number, &settings) {}                      \
    };

VRB_CROSSTALK_BLOCK(701, "p_obj-73", crosstalkSettingsA) // branch A, kernel class 642
VRB_CROSSTALK_BLOCK(707, "p_obj-65", crosstalkSettingsB) // branch B, kernel class 643
VRB_CROSSTALK_BLOCK(715, "p_obj-47", crosstalkSettingsC) // branch C, kernel class 669

using PRTSubpatcher_642 = CrosstalkKernel;
using PRTSubpatcher_643 = CrosstalkKernel;
using PRTSubpatcher_669 = CrosstalkKernel;

} // namespace VRB
