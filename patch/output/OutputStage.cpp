#include "patch/output/OutputStage.h"

#include <cmath>

namespace VRB {

namespace {

using PRT::tagHash;
const PRT::MessageTag kValIn = tagHash("valin");
const PRT::MessageTag kStartupBang = tagHash("startupbang");

double flag(double v) noexcept { return v != 0 || v != v ? 1.0 : 0.0; }

void scheduleOwnClock(PRT::GeneratedSubpatcher& target, PRT::ClockId id)
{
    if (auto* engine = target.engineLink())
        engine->scheduleClockEvent(&target, id, target.currentPatcherTime());
}

constexpr const char* kToneTags[] = {"listin",
                                     "listout",
                                     "startupbang",
                                     "OUT/p_obj-71/message_obj-10",
                                     "OUT/p_obj-71/loadmess_obj-9",
                                     "OUT/p_obj-71/loadmess_obj-21",
                                     "OUT/p_obj-71/loadmess_obj-22"};
constexpr PRT::ClockId kToneClocks[] = {PRTSubpatcher_666::kHighCutQClock, PRTSubpatcher_666::kLowCutQClock,
                                        PRTSubpatcher_666::kMidQClock};
constexpr PRT::SubpatcherShape kToneShape{
    .inputChannels = 2, .outputChannels = 2, .tags = kToneTags, .clocks = kToneClocks, .silent = true};

constexpr const char* kDelayTags[] = {"valin",
                                      "valout",
                                      "startupbang",
                                      "format",
                                      "mode",
                                      "sig",
                                      "setup",
                                      "assign",
                                      "monitor",
                                      "bangin",
                                      "bangout",
                                      "OUT/EXT/del/number_obj-13",
                                      "OUT/EXT/del/number_obj-37",
                                      "OUT/EXT/del/toggle_obj-17",
                                      "OUT/EXT/del/toggle_obj-33",
                                      "OUT/EXT/del/loadmess_obj-26",
                                      "OUT/EXT/del/button_obj-14"};
constexpr PRT::ClockId kDelayClocks[] = {kStartupClockB, PRTSubpatcher_660::kLine1TickClock,
                                         PRTSubpatcher_660::kLine2TickClock};
constexpr PRT::SubpatcherShape kDelayShape{.inputChannels = 2,
                                           .outputChannels = 2,
                                           .tags = kDelayTags,
                                           .clocks = kDelayClocks,
                                           .advancesOnTransport = true,
                                           .silent = true};

constexpr const char* kBlurTags[] = {"format",
                                     "valin",
                                     "valout",
                                     "startupbang",
                                     "setup",
                                     "OUT/EXT/Blur~/toggle_obj-44",
                                     "OUT/EXT/Blur~/loadbang_obj-47"};
constexpr PRT::ClockId kBlurClocks[] = {kStartupClockA, PRTSubpatcher_661::kTickClock};
constexpr PRT::SubpatcherShape kBlurShape{.inputChannels = 2,
                                          .outputChannels = 2,
                                          .tags = kBlurTags,
                                          .clocks = kBlurClocks,
                                          .advancesOnTransport = true,
                                          .silent = true};

constexpr const char* kExtTags[] = {"valin", "OUT/EXT/toggle_obj-40", "OUT/EXT/loadmess_obj-5", "valout",
                                    "startupbang"};
constexpr PRT::ClockId kExtClocks[] = {kStartupClockB};
constexpr PRT::SubpatcherShape kExtShape{.inputChannels = 2,
                                         .outputChannels = 2,
                                         .tags = kExtTags,
                                         .clocks = kExtClocks,
                                         .forwardsTimeEvents = true,
                                         .silent = true};

constexpr const char* kPrewarpTags[] = {"OUT/p_obj-74/p_obj-29/loadbang_obj-3", "startupbang"};
constexpr PRT::ClockId kPrewarpClocks[] = {kStartupClockA};
constexpr PRT::SubpatcherShape kPrewarpShape{.tags = kPrewarpTags, .clocks = kPrewarpClocks};

constexpr const char* kStyleTags[] = {"OUT/p_obj-74/loadmess_obj-17", "startupbang"};
constexpr PRT::ClockId kStyleClocks[] = {kStartupClockB};
constexpr PRT::SubpatcherShape kStyleShape{.tags = kStyleTags, .clocks = kStyleClocks};

constexpr const char* kStageTags[] = {"listin", "listout", "OUT/message_obj-87"};
constexpr PRT::SubpatcherShape kStageShape{.inputChannels = 2,
                                           .outputChannels = 2,
                                           .signalBuffers = 4,
                                           .tags = kStageTags,
                                           .forwardsTimeEvents = true,
                                           .silent = true};

} // namespace

void PRTSubpatcher_664::set_lim_list(const PRT::list& values)
{
    settings_ = values;
    advanceChild(lim);
    lim.set_settings_list(values);
}

PRTSubpatcher_666::PRTSubpatcher_666() noexcept : GeneratedSubpatcher(kToneShape) {}

void PRTSubpatcher_666::applyDefaults()
{
    peakGainDb_ = {0, 0};
    peakGain_ = {1, 1};
    midFrequency_ = highCutFrequency_ = lowCutFrequency_ = 1000;
    toneBox_.content.reserve(4);
}

void PRTSubpatcher_666::setPeakGain(double dB) noexcept
{
    peakGainDb_ = {dB, dB};
    const double g = std::pow(10.0, dB * 0.05);
    peakGain_ = {g, g};
}

void PRTSubpatcher_666::scheduleStartup()
{
    for (PRT::ClockId id : kToneClocks)
        scheduleOwnClock(*this, id);
}

void PRTSubpatcher_666::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    toneBox_.onNumber(tag, objectId, value);
}

void PRTSubpatcher_666::handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values)
{
    toneBox_.onList(tag, objectId, values);
}

PRTSubpatcher_660::PRTSubpatcher_660() noexcept : GeneratedSubpatcher(kDelayShape) {}
PRTSubpatcher_661::PRTSubpatcher_661() noexcept : GeneratedSubpatcher(kBlurShape) {}

PRTSubpatcher_667::PRTSubpatcher_667() noexcept : GeneratedSubpatcher(kExtShape)
{
    adopt({{"del", &del}, {"Blur~", &blur}});
}

void PRTSubpatcher_667::set_ext_list(const PRT::list& values)
{
    const std::size_t count = std::min<std::size_t>(values.size(), kSettingCount);
    for (std::size_t k = count; k-- > 0;) {
        if (k == 2 || k == 4 || k == 5 || k == 6)
            advanceChild(k == 2 ? static_cast<GeneratedSubpatcher&>(blur) : del);
        settings_[k] = values[k];
    }
    if (count > 0)
        mute_set(values[0]);
}

void PRTSubpatcher_667::mute_set(double value) noexcept
{
    toggle_ = flag(value);
    del.setMuted(toggle_ != 0);
    blur.setMuted(toggle_ != 0);
}

void PRTSubpatcher_667::onStartup()
{
    advanceTime(engineTime());
    del.advanceTime(engineTime());
    scheduleOwnClock(del, kStartupClockB);
    blur.advanceTime(engineTime());
    scheduleOwnClock(blur, kStartupClockA);
    scheduleOwnClock(*this, kStartupClockB);
}

void PRTSubpatcher_667::onClock(PRT::ClockId id)
{
    if (id == kStartupClockB)
        set_line_segments(PRT::list{1});
}

void PRTSubpatcher_667::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    if (tag == kValIn && objectId == tagHash("OUT/EXT/toggle_obj-40"))
        mute_set(value);
}

void PRTSubpatcher_667::handleBang(PRT::MessageTag tag, PRT::MessageTag objectId)
{
    if (tag == kStartupBang && objectId == tagHash("OUT/EXT/loadmess_obj-5"))
        set_line_segments(PRT::list{1});
}

PRTSubpatcher_662::PRTSubpatcher_662() noexcept : GeneratedSubpatcher(kPrewarpShape) {}

PRTSubpatcher_668::PRTSubpatcher_668() noexcept : GeneratedSubpatcher(kStyleShape)
{
    adopt({{"p_obj-29", &prewarp}, {"p_obj-6", &design}});
}

PRTSubpatcher_709::PRTSubpatcher_709() noexcept : GeneratedSubpatcher(kStageShape)
{
    adopt({{"LIM", &limiter}, {"EQ", &equaliser}, {"p_obj-71", &tone}, {"EXT", &ext}, {"p_obj-74", &style}});
}

void PRTSubpatcher_709::applyDefaults()
{
    prefilter_ = {};
    gain1_ = {3.0, 3.0};
    gain2_ = {};
    gain3_ = {};
    gainBox_.content.clear();
    gainBox_.content.reserve(1);
    toneList_.clear();
    gain1List_.clear();
    styleList_.clear();
    extSingle_.clear();
    extSingle_.reserve(1);
    toneList_.reserve(4);
    gain1List_.reserve(4);
}

void PRTSubpatcher_709::setUpObjects()
{
    gainBox_.content = PRT::list{1.678804};
    toneList_ = PRT::list{20, 20000, 2550, 0};
}

void PRTSubpatcher_709::onStartup()
{
    const PRT::MillisecondsTime now = engineTime();
    for (PRT::GeneratedSubpatcher* p : std::initializer_list<PRT::GeneratedSubpatcher*>{
             this, &limiter, &equaliser, &equaliser.band3, &equaliser.band2, &equaliser.band1, &tone})
        p->advanceTime(now);
    tone.scheduleStartup();
    ext.onStartup();
    style.advanceTime(now);
    style.prewarp.advanceTime(now);
    scheduleOwnClock(style.prewarp, kStartupClockA);
    scheduleOwnClock(style, kStartupClockB);
}

void PRTSubpatcher_709::set_gain1_list(const PRT::list& values)
{
    gain1List_ = values;
    const double g = values.empty() ? 0.0 : values[0];
    gain1_ = {g, g};
}

void PRTSubpatcher_709::set_gain2(double g)
{
    gain2_ = {g, g};
    gainBox_.content.clear();
    gainBox_.content.push(g);
}

void PRTSubpatcher_709::set_lim_list(const PRT::list& values)
{
    advanceChild(limiter);
    limiter.set_lim_list(values);
}

void PRTSubpatcher_709::set_style_input_list(const PRT::list& values)
{
    styleList_ = values;
    advanceChild(style);
    style.set_style_list(values);
}

void PRTSubpatcher_709::set_tone_list(const PRT::list& values)
{
    toneList_ = values;
    advanceChild(tone);
    tone.set_tone_list(values);
}

void PRTSubpatcher_709::set_out_ext_value(double x)
{
    extSingle_.clear();
    extSingle_.push(x);
    advanceChild(ext);
    ext.set_ext_list(extSingle_);
}

void PRTSubpatcher_709::set_prefilter_coefficients(const PRT::list& values)
{
    for (std::size_t k = std::min<std::size_t>(values.size(), 5); k-- > 0;) {
        advanceTime(currentPatcherTime());
        prefilter_[0][k] = values[k];
        prefilter_[1][k] = values[k];
    }
}

void PRTSubpatcher_709::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    gainBox_.onNumber(tag, objectId, value);
}

void PRTSubpatcher_709::handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values)
{
    gainBox_.onList(tag, objectId, values);
}

} // namespace VRB
