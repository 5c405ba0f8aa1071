#pragma once

#include "patch/reverb/ReverbBlocks.h"
#include "runtime/TestPeer.h"

namespace VRB {

// The kernel~ child "p_obj-9" of a crosstalk block: the cross-feed ("wet") part.
class CrosstalkKernel : public PRT::GeneratedSubpatcher {
public:
    CrosstalkKernel() noexcept : GeneratedSubpatcher(kShape) {}

private:
    static constexpr PRT::SubpatcherShape kShape{.inputChannels = 2, .outputChannels = 2, .silent = true};
};

struct PRTSubpatcher_642 : CrosstalkKernel {}; // kernel of branch A
struct PRTSubpatcher_643 : CrosstalkKernel {}; // kernel of branch B
struct PRTSubpatcher_669 : CrosstalkKernel {}; // kernel of branch C

// A crosstalk block: stereo in and out, with a bypass that mutes its kernel~ child.
class CrosstalkBlock : public PRT::GeneratedSubpatcher {
public:
    static constexpr std::size_t kToggleTag = 4;
    static constexpr std::size_t kMessageBoxTag = 5;

    CrosstalkBlock(const PRT::SubpatcherShape& shape, const PRT::list& (*settings)()) noexcept
        : GeneratedSubpatcher(shape), settings_(settings)
    {}

    // Settings input [bypass, cutoff Hz, gain, delay ms]; a number arrives as [number].
    void set_in1_list(const PRT::list& values) { settingsList_ = values; }
    void set_bypass_number(double v) noexcept;
    // The list form of the bypass (the start-up list [0]): keeps the list and
    // sets the flags from element 0, or clears them for an empty list.
    void set_bypass_list(const PRT::list& values);

    void setUpObjects() override { settingsList_ = settings_(); }
    void onStartup() override { advanceTime(engineTime()); }

protected:
    // Registers the kernel~ child; called by the constructor of the block that owns it.
    void adoptKernel(PRT::GeneratedSubpatcher& kernel) noexcept
    {
        kernel_ = &kernel;
        adopt({{"p_obj-9", &kernel}});
    }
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
    template <typename>
    friend struct PRT::TestPeer;

    void muteKernel(bool mute) noexcept
    {
        if (kernel_ != nullptr)
            kernel_->setMuted(mute);
    }

    const PRT::list& (*settings_)();
    PRT::GeneratedSubpatcher* kernel_ = nullptr;
    PRT::list settingsList_;
    PRT::list messageBox_;
    PRT::list bypassList_;
    double splitIndex_ = 0;
    double toggle_ = 0;
    double bypassNumber_ = 0;
};

// A crosstalk block with its own kernel class.
template <typename Kernel>
class CrosstalkBlockWith : public CrosstalkBlock {
public:
    CrosstalkBlockWith(const PRT::SubpatcherShape& shape, const PRT::list& (*settings)()) noexcept
        : CrosstalkBlock(shape, settings)
    {
        adoptKernel(kernel);
    }
    Kernel kernel;
};

const PRT::list& crosstalkSettingsA();
const PRT::list& crosstalkSettingsB();
const PRT::list& crosstalkSettingsC();

inline constexpr const char* kCrosstalkTags701[] = {
    "valin", "valout", "listin", "listout", "p_obj-73/toggle_obj-2", "p_obj-73/message_obj-3"};
inline constexpr const char* kCrosstalkTags707[] = {
    "valin", "valout", "listin", "listout", "p_obj-65/toggle_obj-2", "p_obj-65/message_obj-3"};
inline constexpr const char* kCrosstalkTags715[] = {
    "valin", "valout", "listin", "listout", "p_obj-47/toggle_obj-2", "p_obj-47/message_obj-3"};
inline constexpr PRT::SubpatcherShape kCrosstalkShape701{
    .inputChannels = 2, .outputChannels = 2, .signalBuffers = 2, .tags = kCrosstalkTags701, .silent = true};
inline constexpr PRT::SubpatcherShape kCrosstalkShape707{
    .inputChannels = 2, .outputChannels = 2, .signalBuffers = 2, .tags = kCrosstalkTags707, .silent = true};
inline constexpr PRT::SubpatcherShape kCrosstalkShape715{
    .inputChannels = 2, .outputChannels = 2, .signalBuffers = 2, .tags = kCrosstalkTags715, .silent = true};

struct PRTSubpatcher_701 : CrosstalkBlockWith<PRTSubpatcher_642> { // "p_obj-73", branch A
    PRTSubpatcher_701() noexcept : CrosstalkBlockWith(kCrosstalkShape701, &crosstalkSettingsA) {}
};
struct PRTSubpatcher_707 : CrosstalkBlockWith<PRTSubpatcher_643> { // "p_obj-65", branch B
    PRTSubpatcher_707() noexcept : CrosstalkBlockWith(kCrosstalkShape707, &crosstalkSettingsB) {}
};
struct PRTSubpatcher_715 : CrosstalkBlockWith<PRTSubpatcher_669> { // "p_obj-47", branch C
    PRTSubpatcher_715() noexcept : CrosstalkBlockWith(kCrosstalkShape715, &crosstalkSettingsC) {}
};

} // namespace VRB
