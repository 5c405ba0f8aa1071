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

InputDiffuser::InputDiffuser() noexcept
    : DelayOwner(kInputDiffuserShape, kLineNames),
      allpass_{AllpassFilter{line(0), line(1)},   AllpassFilter{line(2), line(3)},  AllpassFilter{line(4), line(5)},
               AllpassFilter{line(6), line(7)},   AllpassFilter{line(8), line(9)},  AllpassFilter{line(10), line(11)},
               AllpassFilter{line(12), line(13)}, AllpassFilter{line(14), line(15)}}
{}

void InputDiffuser::setUpObjects()
{
    for (AllpassFilter& a : allpass_)
        a.requestSize();
}

void InputDiffuser::applyDefaults() { allpassSetUp_ = false; }

void InputDiffuser::prepareObjects(bool forced)
{
    // The left chain, then the right; each allpass~'s set-up clears its lines
    // and keeps their write positions.
    prepareWhenDue(allpassSetUp_, forced, [this] {
        for (const auto& chain : {kLeftChain, kRightChain})
            for (std::size_t k : chain)
                allpass_[k].resizeLines();
    });
}

void InputDiffuser::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    const double sr = currentSampleRate();
    // Stage s of the left chain and stage s of the right chain share their
    // delay and gain: they run side by side, each channel in its own arrays.
    const PRT::SampleValue* x[2] = {in[0], in[1]};
    for (std::size_t stage = 0; stage < kStages; ++stage) {
        const double d = AllpassFilter::delayFor(kTimesMs[stage], sr);
        AllpassFilter::processPair(allpass_[kLeftChain[stage]], x[0], out[0], allpass_[kRightChain[stage]], x[1],
                                   out[1], static_cast<int>(n), d, kGains[stage]);
        x[0] = out[0];
        x[1] = out[1];
    }
}

} // namespace VRB
