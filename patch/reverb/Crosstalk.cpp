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

namespace {

// Two lines read at one delay and written together, through one cursor:
// each read position is computed once for both. Only while the lines move in
// step (`DelayLine::movesWith`).
class LinesInStep {
public:
    LinesInStep(DelayLine& first, DelayLine& second) noexcept : lines_(first, second) {}
    std::array<double, 2> read(double delay) const noexcept
    {
        const DelayTap where = lines_.tap(delay);
        return {lines_.at(where, 0), lines_.at(where, 1)};
    }
    void push(double first, double second) noexcept { lines_.push(first, second); }
    void commit() const noexcept { lines_.commit(); }

private:
    DelayCursor<2> lines_;
};

// The same two lines through a cursor each, for lines whose positions have
// come apart.
class LinesApart {
public:
    LinesApart(DelayLine& first, DelayLine& second) noexcept : first_(first), second_(second) {}
    std::array<double, 2> read(double delay) const noexcept { return {first_.read(delay), second_.read(delay)}; }
    void push(double first, double second) noexcept
    {
        first_.push(first);
        second_.push(second);
    }
    void commit() const noexcept
    {
        first_.commit();
        second_.commit();
    }

private:
    DelayCursor<1> first_;
    DelayCursor<1> second_;
};

// The recursion through the four lines for `n` samples: d1 and d2 (the
// feedback pair) read `feedback` back, d3 and d4 (the cross pair) `cross`
// back; J (from d3) and R (from d4) go to `wet(i, J, R)`, which writes the
// outputs at i after both input samples at i were read.
template <typename Lines, typename Wet>
void crossLines(Lines&& feedbackPair, Lines&& crossPair, double feedback, double cross, const PRT::SampleValue* x0,
                const PRT::SampleValue* x1, PRT::Index n, Wet wet) noexcept
{
    for (PRT::Index i = 0; i < n; ++i) {
        const auto [a, b] = feedbackPair.read(feedback);
        const auto [fromD3, fromD4] = crossPair.read(cross);
        const double j = -0.5 * fromD3;
        const double r = -0.5 * fromD4;
        const double left = x0[i];
        const double right = x1[i];
        wet(i, j, r);
        feedbackPair.push(r, j);             // d1 := R, d2 := J
        crossPair.push(a + right, b + left); // d3 := a + right, d4 := b + left
    }
    feedbackPair.commit();
    crossPair.commit();
}

} // namespace

void CrosstalkKernel::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    const double sr = currentSampleRate();
    const double feedback = sr * 0.001;
    const double cross = (std::min(10.0, std::max(1.0, delayMs_)) * sr) * 0.001;
    const double c = std::min(1.0, std::max(0.0, std::exp((std::abs(cutoff_) * -2.0 * std::numbers::pi) / sr)));
    PRT::SampleValue* w0 = out[0];
    PRT::SampleValue* w1 = out[1];
    // The low-pass states live in locals over the block: their recursion is
    // the longest chain of the loop and must not pass through memory.
    double low0 = lowLeft_;
    double low1 = lowRight_;
    const double gain = gain_;
    const auto wet = [&](PRT::Index i, double j, double r) {
        low0 = (low0 - j) * c + j;
        w0[i] = low0 * gain;
        low1 = (low1 - r) * c + r;
        w1[i] = low1 * gain;
    };
    if (line(0).movesWith(line(1)) && line(2).movesWith(line(3)))
        crossLines(LinesInStep(line(0), line(1)), LinesInStep(line(2), line(3)), feedback, cross, in[0], in[1], n, wet);
    else
        crossLines(LinesApart(line(0), line(1)), LinesApart(line(2), line(3)), feedback, cross, in[0], in[1], n, wet);
    lowLeft_ = low0;
    lowRight_ = low1;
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
