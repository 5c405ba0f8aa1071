#include "patch/output/PeakLimiter.h"

#include <array>
#include <span>

namespace VRB {

namespace {
constexpr std::array<const char*, 2> kLineNames{"gen_07_delay_1_bufferobj", "gen_08_delay_1_bufferobj"};
constexpr double kPlaceholderRate = 44100;
} // namespace

PeakLimiter::PeakLimiter() noexcept
    : DelayOwner(limiter_shapes::kPeakLimiter, kLineNames), limiter_(std::span<DelayLine, 2>(&line(0), 2))
{}

void PeakLimiter::applyDefaults()
{
    limiter_.clearSettings();
    limiter_.reset();
    linesSetUp_ = false;
}

void PeakLimiter::setUpObjects()
{
    limiter_.requestSize(kPlaceholderRate);
    limiter_.reset();
}

void PeakLimiter::prepareObjects(bool forced)
{
    // Not the limiter's `prepare`: its gain state is never reset between
    // set-ups. A prepare that is not due keeps the rate, and with it the
    // converted times.
    prepareWhenDue(linesSetUp_, forced, [this] { limiter_.resizeLines(currentSampleRate(), maxBlockSize()); });
}

void PeakLimiter::set_settings_list(const PRT::list& values) { limiter_.setSettings(values, currentSampleRate()); }

void PeakLimiter::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    limiter_.process(in[0], in[1], out[0], out[1], out[2], n);
}

} // namespace VRB
