#include "patch/reverb/InputDiffuser.h"

namespace VRB {

namespace {
constexpr std::array<const char*, 16> kLineNames{
    "allpass_tilde_03_feedForward_bufferobj", "allpass_tilde_03_feedBack_bufferobj",
    "allpass_tilde_04_feedForward_bufferobj", "allpass_tilde_04_feedBack_bufferobj",
    "allpass_tilde_05_feedForward_bufferobj", "allpass_tilde_05_feedBack_bufferobj",
    "allpass_tilde_06_feedForward_bufferobj", "allpass_tilde_06_feedBack_bufferobj",
    "allpass_tilde_07_feedForward_bufferobj", "allpass_tilde_07_feedBack_bufferobj",
    "allpass_tilde_08_feedForward_bufferobj", "allpass_tilde_08_feedBack_bufferobj",
    "allpass_tilde_09_feedForward_bufferobj", "allpass_tilde_09_feedBack_bufferobj",
    "allpass_tilde_10_feedForward_bufferobj", "allpass_tilde_10_feedBack_bufferobj"};
} // namespace

PRTSubpatcher_703::PRTSubpatcher_703() noexcept
    : DelayOwner(kInputDiffuserShape, kLineNames),
      allpass_{AllpassFilter{line(0), line(1)},   AllpassFilter{line(2), line(3)},  AllpassFilter{line(4), line(5)},
               AllpassFilter{line(6), line(7)},   AllpassFilter{line(8), line(9)},  AllpassFilter{line(10), line(11)},
               AllpassFilter{line(12), line(13)}, AllpassFilter{line(14), line(15)}}
{}

void PRTSubpatcher_703::setUpObjects()
{
    for (AllpassFilter& a : allpass_)
        a.requestSize();
}

void PRTSubpatcher_703::applyDefaults() { allpassSetUp_ = false; }

void PRTSubpatcher_703::prepareObjects(bool forced)
{
    if (!setUpDue(allpassSetUp_, forced))
        return;
    for (const auto& chain : {kLeftChain, kRightChain})
        for (std::size_t object : chain)
            allpass_[object].prepare(currentSampleRate(), maxBlockSize());
}

void PRTSubpatcher_703::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    const double sr = currentSampleRate();
    const std::array<const std::array<std::size_t, kStages>*, 2> chains{&kLeftChain, &kRightChain};
    for (std::size_t channel = 0; channel < 2; ++channel) {
        const PRT::SampleValue* x = in[channel];
        PRT::SampleValue* y = out[channel];
        for (std::size_t stage = 0; stage < kStages; ++stage) {
            AllpassFilter& a = allpass_[(*chains[channel])[stage]];
            const double d = AllpassFilter::delayFor(kTimesMs[stage], sr);
            const double g = kGains[stage];
            a.process(x, y, static_cast<int>(n), d, g);
            x = y;
        }
    }
}

} // namespace VRB
