#pragma once

#include "patch/delay/CrosstalkDelay.h"
#include "patch/delay/DelayOwner.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

// The kernel~ child "p_obj-9" of a crosstalk block: its settings and the
// lines of its inverted cross-feed (`CrosstalkDelay`), data references 2 to 5
// (delay_1, delay_2, delay_3, delay_5); the first prepare sizes them, and a
// forced one clears them but keeps the cross-feed's low-pass states.
class CrosstalkKernel : public DelayOwner<4> {
public:
    explicit CrosstalkKernel(const Names& names) noexcept
        : DelayOwner(kShape, names), feed_(std::span<DelayLine, 4>(&line(0), 4))
    {}

    // The settings behind the block's mute flag, from the back: [cutoff Hz,
    // gain, delay ms] as far as the list reaches. Values are kept as given.
    void setParameters(const PRT::list& values, std::size_t first) noexcept;

protected:
    void applyDefaults() override;
    void prepareObjects(bool forced) override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    static constexpr PRT::SubpatcherShape kShape{.inputChannels = 2, .outputChannels = 2};

    double cutoff_ = 0;
    double gain_ = 0;
    double delayMs_ = 0;
    CrosstalkDelay feed_;
    bool setupDone_ = false;
};

inline constexpr CrosstalkKernel::Names kKernelLinesA{"gen_05_delay_1_bufferobj", "gen_05_delay_2_bufferobj",
                                                      "gen_05_delay_3_bufferobj", "gen_05_delay_5_bufferobj"};
inline constexpr CrosstalkKernel::Names kKernelLinesB{"gen_06_delay_1_bufferobj", "gen_06_delay_2_bufferobj",
                                                      "gen_06_delay_3_bufferobj", "gen_06_delay_5_bufferobj"};
inline constexpr CrosstalkKernel::Names kKernelLinesC{"gen_09_delay_1_bufferobj", "gen_09_delay_2_bufferobj",
                                                      "gen_09_delay_3_bufferobj", "gen_09_delay_5_bufferobj"};

struct PRTSubpatcher_642 : CrosstalkKernel { // kernel of branch A
    PRTSubpatcher_642() noexcept : CrosstalkKernel(kKernelLinesA) {}
};
struct PRTSubpatcher_643 : CrosstalkKernel { // kernel of branch B
    PRTSubpatcher_643() noexcept : CrosstalkKernel(kKernelLinesB) {}
};
struct PRTSubpatcher_669 : CrosstalkKernel { // kernel of branch C
    PRTSubpatcher_669() noexcept : CrosstalkKernel(kKernelLinesC) {}
};

// A crosstalk block: its stereo input plus the wet output of its kernel~
// child, which runs only while the block's mute flag (the kernel's) is
// clear; muted, the output equals the input exactly.
class CrosstalkBlock : public PRT::GeneratedSubpatcher {
public:
    static constexpr std::size_t kToggleTag = 4;
    static constexpr std::size_t kMessageBoxTag = 5;

    CrosstalkBlock(PRT::CheckedShape shape, const PRT::list& (*settings)()) noexcept
        : GeneratedSubpatcher(shape), settings_(settings)
    {}

    // The settings input [mute, cutoff Hz, gain, delay ms]; a number arrives
    // as [number]. The list is cut after the split index (1): the head's
    // first element sets the mute flag (NaN mutes; an empty head unmutes),
    // the tail goes to the kernel. The message box shows the list.
    void set_in1_list(const PRT::list& values);
    void set_bypass_number(double v) noexcept;

    // The message box's display list; the kernel's settings stay.
    void setUpObjects() override { messageBox_ = settings_(); }
    void onStartup() override { advanceTime(engineTime()); }

protected:
    // Registers the kernel~ child; called by the constructor of the block that owns it.
    void adoptKernel(CrosstalkKernel& kernel) noexcept
    {
        kernel_ = &kernel;
        adopt({{"p_obj-9", &kernel}});
    }
    void applyDefaults() override
    {
        splitIndex_ = 1;
        toggle_ = 0;
        bypassNumber_ = 0;
        messageBox_.reserve(8);
    }
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    void handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    const PRT::list& (*settings_)();
    CrosstalkKernel* kernel_ = nullptr;
    PRT::list messageBox_;
    double splitIndex_ = 0;
    double toggle_ = 0;
    double bypassNumber_ = 0;
};

// A crosstalk block with its own kernel class.
template <typename Kernel>
class CrosstalkBlockWith : public CrosstalkBlock {
public:
    CrosstalkBlockWith(PRT::CheckedShape shape, const PRT::list& (*settings)()) noexcept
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
    .inputChannels = 2, .outputChannels = 2, .signalBuffers = 2, .tags = kCrosstalkTags701};
inline constexpr PRT::SubpatcherShape kCrosstalkShape707{
    .inputChannels = 2, .outputChannels = 2, .signalBuffers = 2, .tags = kCrosstalkTags707};
inline constexpr PRT::SubpatcherShape kCrosstalkShape715{
    .inputChannels = 2, .outputChannels = 2, .signalBuffers = 2, .tags = kCrosstalkTags715};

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
