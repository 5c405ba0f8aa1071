#include "patch/reverb/Crosstalk.h"

#include <cmath>
#include <numbers>

namespace VRB {

namespace {
const PRT::MessageTag kValIn = PRT::tagHash("valin");
const PRT::MessageTag kListIn = PRT::tagHash("listin");

double flag(double v) noexcept { return v != 0 || v != v ? 1.0 : 0.0; }
} // namespace

// ---- kernel~ ----

void CrosstalkKernel::setParameters(const PRT::list& values, std::size_t first) noexcept
{
    const std::size_t count = values.size() > first ? values.size() - first : 0;
    if (count >= 3)
        delayMs_ = values[first + 2];
    if (count >= 2)
        gain_ = values[first + 1];
    if (count >= 1)
        cutoff_ = values[first];
}

void CrosstalkKernel::applyDefaults()
{
    cutoff_ = 0;
    gain_ = 0;
    delayMs_ = 0;
    lowLeft_ = 0;
    lowRight_ = 0;
    setupDone_ = false;
}

void CrosstalkKernel::prepareObjects(bool forced)
{
    DelayLine* const lines[] = {&line(0), &line(1), &line(2), &line(3)};
    prepareLines(setupDone_, forced, lines, kMaxima);
}

void CrosstalkKernel::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    const double sr = currentSampleRate();
    const double feedback = sr * 0.001;
    const double cross = (std::min(10.0, std::max(1.0, delayMs_)) * sr) * 0.001;
    const double c = std::min(1.0, std::max(0.0, std::exp((std::abs(cutoff_) * -2.0 * std::numbers::pi) / sr)));
    DelayCursor<1> d1(line(0));
    DelayCursor<1> d2(line(1));
    DelayCursor<1> d3(line(2));
    DelayCursor<1> d4(line(3));
    const PRT::SampleValue* x0 = in[0];
    const PRT::SampleValue* x1 = in[1];
    PRT::SampleValue* w0 = out[0];
    PRT::SampleValue* w1 = out[1];
    for (PRT::Index i = 0; i < n; ++i) {
        const double a = d1.read(feedback);
        const double b = d2.read(feedback);
        const double j = -0.5 * d3.read(cross);
        lowLeft_ = (lowLeft_ - j) * c + j;
        const double left = x0[i];
        const double right = x1[i];
        w0[i] = lowLeft_ * gain_;
        const double r = -0.5 * d4.read(cross);
        lowRight_ = (lowRight_ - r) * c + r;
        w1[i] = lowRight_ * gain_;
        d1.push(r);
        d4.push(b + left);
        d3.push(a + right);
        d2.push(j);
    }
    for (const DelayCursor<1>* d : {&d1, &d2, &d3, &d4})
        d->commit();
}

// ---- block ----

void CrosstalkBlock::set_in1_list(const PRT::list& values)
{
    const double split = std::ceil(splitIndex_);
    const std::size_t head = split > 0 ? std::min(values.size(), static_cast<std::size_t>(split)) : 0;
    if (kernel_ != nullptr) {
        advanceChild(*kernel_);
        kernel_->setParameters(values, head);
        kernel_->setMuted(head > 0 && flag(values[0]) != 0);
    }
    messageBox_ = values;
}

void CrosstalkBlock::set_bypass_number(double v) noexcept
{
    bypassNumber_ = v;
    toggle_ = flag(v);
    if (kernel_ != nullptr)
        kernel_->setMuted(toggle_ != 0);
}

void CrosstalkBlock::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    PRT::SampleValue* wet[] = {signal(0), signal(1)};
    runChild(*kernel_, in, wet, n, MuteTest::Test);
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (PRT::Index i = 0; i < n; ++i)
            out[ch][i] = in[ch][i] + wet[ch][i];
}

void CrosstalkBlock::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    if (tag == kValIn && objectId == PRT::tagHash(shape().tags[kToggleTag]))
        toggle_ = flag(value);
    else if (tag == kListIn && objectId == PRT::tagHash(shape().tags[kMessageBoxTag]))
        messageBox_ = PRT::list{value};
}

void CrosstalkBlock::handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values)
{
    if (tag == kListIn && objectId == PRT::tagHash(shape().tags[kMessageBoxTag]))
        messageBox_ = values;
}

const PRT::list& crosstalkSettingsA()
{
    static const PRT::list settings{1500, 0.354813, 0.75};
    return settings;
}

const PRT::list& crosstalkSettingsB()
{
    static const PRT::list settings{1500, 0.281838, 0.75};
    return settings;
}

const PRT::list& crosstalkSettingsC()
{
    static const PRT::list settings{0, 1500, 0.446684, 0.75};
    return settings;
}

} // namespace VRB
