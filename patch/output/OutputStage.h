#pragma once

#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>

namespace VRB {

// Clock ids of the output stage's start-up objects.
inline constexpr PRT::ClockId kStartupClockA = -871642103;
inline constexpr PRT::ClockId kStartupClockB = 892732297;

namespace output_shapes {
inline constexpr PRT::SubpatcherShape kStereo{.inputChannels = 2, .outputChannels = 2, .silent = true};
inline constexpr PRT::SubpatcherShape kNoSignals{};
inline constexpr PRT::SubpatcherShape kLimiterCore{.inputChannels = 2, .outputChannels = 3, .silent = true};
} // namespace output_shapes

// "lim": the limiter's core; keeps its last settings list.
class PRTSubpatcher_644 : public PRT::ShapedSubpatcher<output_shapes::kLimiterCore> {
public:
    void set_settings_list(const PRT::list& values) { settings_ = values; }

private:
    template <typename>
    friend struct PRT::TestPeer;

    PRT::list settings_;
};

// "LIM": the limiter container around "lim"; keeps its last settings list
// and hands it on to "lim".
class PRTSubpatcher_664 : public PRT::ShapedSubpatcher<output_shapes::kStereo> {
public:
    PRTSubpatcher_664() noexcept { adopt({{"lim", &lim}}); }
    void set_lim_list(const PRT::list& values);
    PRTSubpatcher_644 lim;

private:
    template <typename>
    friend struct PRT::TestPeer;

    PRT::list settings_;
};

// Equaliser band stages: "MS" and "ST" carry signals, "p_obj-32" and "p_obj-31" are mode controls.
using EqStage = PRT::ShapedSubpatcher<output_shapes::kStereo>;
using EqModeControl = PRT::ShapedSubpatcher<output_shapes::kNoSignals>;
struct PRTSubpatcher_645 : EqStage {};
struct PRTSubpatcher_646 : EqModeControl {};
struct PRTSubpatcher_647 : EqStage {};
struct PRTSubpatcher_648 : EqModeControl {};
struct PRTSubpatcher_649 : EqStage {};
struct PRTSubpatcher_650 : EqModeControl {};
struct PRTSubpatcher_651 : EqStage {};
struct PRTSubpatcher_652 : EqModeControl {};
struct PRTSubpatcher_653 : EqStage {};
struct PRTSubpatcher_654 : EqModeControl {};
struct PRTSubpatcher_655 : EqStage {};
struct PRTSubpatcher_656 : EqModeControl {};

// One equaliser band with its band number; its two routes keep the band
// lists they receive.
template <typename MS, typename ModeA, typename ST, typename ModeB, int BandNumber>
class EqBand : public PRT::ShapedSubpatcher<output_shapes::kStereo> {
public:
    static constexpr int kBandNumber = BandNumber;
    EqBand() noexcept { adopt({{"MS", &ms}, {"p_obj-32", &modeA}, {"ST", &st}, {"p_obj-31", &modeB}}); }
    // A band list [band, settings...]: the route keeps a copy; when element 0
    // is this band's number, the settings become the route's slice (an empty
    // rest repeats the slice it holds). Other numbers and empty lists change
    // no slice. What a slice sets in the filters is the band's own.
    void set_routeA_list(const PRT::list& values) { route(values, routeA_, sliceA_); }
    void set_routeB_list(const PRT::list& values) { route(values, routeB_, sliceB_); }
    MS ms;
    ModeA modeA;
    ST st;
    ModeB modeB;

protected:
    void applyDefaults() override
    {
        // A band list holds a band number and ten settings.
        for (PRT::list* l : {&routeA_, &routeB_, &sliceA_, &sliceB_})
            l->reserve(16);
    }

private:
    template <typename>
    friend struct PRT::TestPeer;

    static void route(const PRT::list& values, PRT::list& copy, PRT::list& slice)
    {
        copy = values;
        if (values.empty() || !(values.at(0) == static_cast<double>(BandNumber)) || values.size() == 1)
            return;
        slice.clear();
        for (std::uint64_t i = 1; i < values.size(); ++i)
            slice.push(values.at(i));
    }

    PRT::list routeA_;
    PRT::list routeB_;
    PRT::list sliceA_;
    PRT::list sliceB_;
};

struct PRTSubpatcher_657 : EqBand<PRTSubpatcher_645, PRTSubpatcher_646, PRTSubpatcher_647, PRTSubpatcher_648, 3> {};
struct PRTSubpatcher_658 : EqBand<PRTSubpatcher_649, PRTSubpatcher_650, PRTSubpatcher_651, PRTSubpatcher_652, 2> {};
struct PRTSubpatcher_659 : EqBand<PRTSubpatcher_653, PRTSubpatcher_654, PRTSubpatcher_655, PRTSubpatcher_656, 1> {};

// "EQ": the three-band equaliser container.
class PRTSubpatcher_665 : public PRT::ShapedSubpatcher<output_shapes::kStereo> {
public:
    PRTSubpatcher_665() noexcept { adopt({{"EQ", &band3}, {"EQ[1]", &band2}, {"EQ[2]", &band1}}); }
    PRTSubpatcher_657 band3;
    PRTSubpatcher_658 band2;
    PRTSubpatcher_659 band1;
};

// "p_obj-71": tone filters; keeps the tone list and the three filter Qs.
class PRTSubpatcher_666 : public PRT::GeneratedSubpatcher {
public:
    static constexpr PRT::ClockId kHighCutQClock = 892732297;
    static constexpr PRT::ClockId kLowCutQClock = 29237386;
    static constexpr PRT::ClockId kMidQClock = -834257525;

    PRTSubpatcher_666() noexcept;
    void set_tone_list(const PRT::list& values) { toneBox_.content = values; }
    void scheduleStartup();

    // The designers' inputs, written by the top level after each tone list:
    // the mid gain in dB and as a linear factor (two copies each), then the
    // mid, high-cut and low-cut frequencies. The designers keep them.
    void setPeakGain(double dB) noexcept;
    void filtercoeff_mid_frequency_set(double hz) noexcept { midFrequency_ = hz; }
    void filtercoeff_highcut_frequency_set(double hz) noexcept { highCutFrequency_ = hz; }
    void filtercoeff_lowcut_frequency_set(double hz) noexcept { lowCutFrequency_ = hz; }

protected:
    // The tone box "OUT/p_obj-71/message_obj-10" takes "listin" messages.
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    void handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values) override;

    void applyDefaults() override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    PRT::ListInBox toneBox_{"OUT/p_obj-71/message_obj-10"};
    std::array<double, 2> peakGainDb_{};
    std::array<double, 2> peakGain_{1, 1};
    double midFrequency_ = 1000;
    double highCutFrequency_ = 1000;
    double lowCutFrequency_ = 1000;
};

// "del": the cross-feed delay of "EXT".
class PRTSubpatcher_660 : public PRT::GeneratedSubpatcher {
public:
    static constexpr PRT::ClockId kLine1TickClock = -1987572531;
    static constexpr PRT::ClockId kLine2TickClock = 1935387534;
    PRTSubpatcher_660() noexcept;
};

// "Blur~": the modulated diffuser of "EXT".
class PRTSubpatcher_661 : public PRT::GeneratedSubpatcher {
public:
    static constexpr PRT::ClockId kTickClock = 1935387534;
    PRTSubpatcher_661() noexcept;
};

// "EXT": the externalisation block; holds its eight settings and its ramp input.
class PRTSubpatcher_667 : public PRT::GeneratedSubpatcher {
public:
    static constexpr std::size_t kSettingCount = 8;
    PRTSubpatcher_667() noexcept;

    // [mute, dry gain, damping Hz, return gain, cross time ms, cross mix, cross low-pass Hz, wet gain],
    // applied from the last element present down to the first.
    void set_ext_list(const PRT::list& values);
    void set_line_segments(const PRT::list& values) { lineSegments_ = values; }
    void mute_set(double value) noexcept;
    void onStartup() override;

    PRTSubpatcher_660 del;
    PRTSubpatcher_661 blur;

protected:
    void onClock(PRT::ClockId id) override;
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    void handleBang(PRT::MessageTag tag, PRT::MessageTag objectId) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    std::array<double, kSettingCount> settings_{};
    PRT::list lineSegments_;
    double toggle_ = 0;
};

// "p_obj-29" and "p_obj-6": the two halves of the Style chain.
class PRTSubpatcher_662 : public PRT::GeneratedSubpatcher {
public:
    PRTSubpatcher_662() noexcept;
};
struct PRTSubpatcher_663 : PRT::ShapedSubpatcher<output_shapes::kNoSignals> {};

// "p_obj-74": the Style chain; keeps its last Style input.
class PRTSubpatcher_668 : public PRT::GeneratedSubpatcher {
public:
    PRTSubpatcher_668() noexcept;
    void set_style_list(const PRT::list& values) { styleList_ = values; }
    PRTSubpatcher_662 prewarp;
    PRTSubpatcher_663 design;

private:
    template <typename>
    friend struct PRT::TestPeer;

    PRT::list styleList_;
};

// "OUT": the output stage.
class PRTSubpatcher_709 : public PRT::GeneratedSubpatcher {
public:
    PRTSubpatcher_709() noexcept;

    void set_gain1_list(const PRT::list& values);
    void set_gain2(double g);
    void set_gain3(double g) noexcept { gain3_ = {g, g}; }
    void set_lim_list(const PRT::list& values);
    void set_style_input_list(const PRT::list& values);
    void set_tone_list(const PRT::list& values);
    void set_out_ext_value(double x);
    void set_prefilter_coefficients(const PRT::list& values);

    void setUpObjects() override;
    void onStartup() override;

    PRTSubpatcher_664 limiter;
    PRTSubpatcher_665 equaliser;
    PRTSubpatcher_666 tone;
    PRTSubpatcher_667 ext;
    PRTSubpatcher_668 style;

protected:
    void applyDefaults() override;
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override;
    void handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    std::array<std::array<double, 5>, 2> prefilter_{};
    std::array<double, 2> gain1_{};
    std::array<double, 2> gain2_{};
    std::array<double, 2> gain3_{};
    PRT::ListInBox gainBox_{"OUT/message_obj-87"};
    PRT::list toneList_;
    PRT::list gain1List_;
    PRT::list styleList_;
    PRT::list extSingle_; // reused for `set_out_ext_value`
};

} // namespace VRB
