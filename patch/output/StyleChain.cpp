/*
 * Turns a Style value into the coefficients of one second-order pre-filter. `StyleChain` maps the
 * value to four dB levels held in `design.levels` and, after each change, sends the whole list to
 * `StyleShelves`, which folds two shelves and an overall gain into five numbers and returns them
 * through the outlet bound in the chain's constructor. The shelves keep their intermediate terms
 * and the last list, so a change of sample rate can design again without a new Style value.
 * `prewarp` has to run before a design can follow the rate.
 */
#include "patch/output/StyleChain.h"

#include <cmath>
#include <numbers>

namespace VRB {

namespace {

using PRT::tagHash;

// Divisions of the generated control code give 0 for a divisor of 0.
double divide(double a, double b) noexcept { return b == 0 ? 0 : a / b; }
// Zero, negative and NaN gains give 0, which `divide` then answers with 0 instead of an infinity.
double rootOrZero(double x) noexcept { return x > 0 ? std::sqrt(x) : 0; }
double fromDb(double dB) noexcept { return std::pow(10.0, dB * 0.05); }

constexpr const char* kPrewarpTags[] = {"OUT/p_obj-74/p_obj-29/loadbang_obj-3", "startupbang"};
constexpr PRT::ClockId kPrewarpClocks[] = {kStartupClockA};
constexpr PRT::SubpatcherShape kPrewarpShape{.tags = kPrewarpTags, .clocks = kPrewarpClocks};

constexpr PRT::SubpatcherShape kLevelsShape{};

constexpr const char* kStyleTags[] = {"OUT/p_obj-74/loadmess_obj-17", "startupbang"};
constexpr PRT::ClockId kStyleClocks[] = {kStartupClockB};
constexpr PRT::SubpatcherShape kStyleShape{.tags = kStyleTags, .clocks = kStyleClocks};

// A Style value of −40 lies 0.6 of the way up the input range and comes out as 0.6 · 75 − 75 =
// −30.
constexpr double kStyleScaleInLow = -100, kStyleScaleInHigh = 0;
constexpr double kStyleScaleOutLow = -75, kStyleScaleOutHigh = 0;

} // namespace

// ---- "p_obj-29" --------------------------------------------------------------

StyleShelves::StyleShelves() noexcept : GeneratedSubpatcher(kPrewarpShape) {}

void StyleShelves::applyDefaults()
{
    prewarpSetUp_ = false;
    prewarpRate_ = t1_ = t2_ = r1_ = r2_ = levelFactor_ = 0;
    p1_ = z1_ = g1_ = g_ = gs_ = gp_ = 0;
    pieces_ = {};
    lastLevels_.clear();
    lastLevels_.reserve(8);
    out_.clear();
    out_.reserve(5);
}

void StyleShelves::prepareObjects(bool forced)
{
    prepareWhenDue(prewarpSetUp_, forced, [this] {
        if (!(currentSampleRate() == prewarpRate_))
            prewarp();
    });
}

void StyleShelves::prewarp()
{
    const double fs = currentSampleRate();
    prewarpRate_ = fs;
    // At 48000 Hz this is about 0.0208, giving `t1_` ≈ 0.0655 and, for a quarter of the frequency,
    // `t2_` ≈ 0.0164; a rate of 0 gives 0 for both.
    const double w = divide(1000, fs);
    t1_ = std::tan(std::numbers::pi * w);
    t2_ = std::tan(std::numbers::pi * divide(w, 4));
    if (!lastLevels_.empty())
        design();
}

void StyleShelves::set_levels_list(const PRT::list& levels)
{
    lastLevels_ = levels;
    design();
}

void StyleShelves::design()
{
    const PRT::list& e = lastLevels_;
    const std::uint64_t n = e.size();
    // The steps run from the last element to the first because each needs the one before: shelf 1
    // needs `r1_`, shelf 2 needs `r2_` and the terms of shelf 1, and the final scaling needs the
    // product of both.
    if (n > 3) {
        r1_ = e[3];
        levelFactor_ = fromDb(e[3]);
    }
    if (n > 2) {
        // Dividing the tangent by the root of the gain puts half the shelf's dB at its corner. For
        // e2 = −3 and e3 = −6 the gain is 3 dB ≈ 1.413: full at 0 Hz, 1.5 dB at 1000 Hz and none
        // at half the sample rate.
        const double gain = fromDb(e[2] - r1_);
        const double k = divide(t1_, rootOrZero(gain));
        p1_ = divide(k - 1, k + 1);
        z1_ = divide(k * gain - 1, k * gain + 1);
        g1_ = divide(k * gain + 1, k + 1);
        r2_ = e[2];
    }
    if (n > 1) {
        const double gain = fromDb(e[1] - r2_);
        const double k = divide(t2_, rootOrZero(gain));
        const double p2 = divide(k - 1, k + 1);
        // The two poles multiply out to the denominator 1 + (p1 + p2)·z⁻¹ + p1·p2·z⁻².
        pieces_[4] = p2 * p1_;
        pieces_[3] = p2 + p1_;
        const double z2 = divide(k * gain - 1, k * gain + 1);
        const double g2 = divide(k * gain + 1, k + 1);
        g_ = g2 * levelFactor_ * g1_;
        gs_ = g_ * (z1_ + z2);
        gp_ = g_ * z1_ * z2;
    }
    if (n > 0) {
        const double x = fromDb(e[0]);
        pieces_[2] = x * gp_;
        pieces_[1] = x * gs_;
        pieces_[0] = x * g_;
    }
    out_.clear();
    // All five are sent even after a short list, with the stored values for whatever was not
    // recomputed.
    for (double piece : pieces_)
        out_.push(piece);
    coefficients(currentPatcherTime(), out_);
}

void StyleShelves::onClock(PRT::ClockId id)
{
    if (id == kStartupClockA)
        prewarp();
}

void StyleShelves::handleBang(PRT::MessageTag tag, PRT::MessageTag objectId)
{
    if (tag == tagHash("startupbang") && objectId == tagHash("OUT/p_obj-74/p_obj-29/loadbang_obj-3"))
        prewarp();
}

// ---- "p_obj-6" ---------------------------------------------------------------

StyleLevels::StyleLevels() noexcept : GeneratedSubpatcher(kLevelsShape) {}

void StyleLevels::applyDefaults()
{
    // These are the levels `StyleChain` works out for A = 0 and B = 0.
    levels = {-12, 0, -3, -6};
    splitValue = 0;
    splitLow = -100;
    splitHigh = 0;
    base = 0;
    baseRight = 0;
}

// ---- "p_obj-74" --------------------------------------------------------------

StyleChain::StyleChain() noexcept : GeneratedSubpatcher(kStyleShape)
{
    adopt({{"p_obj-29", &prewarp}, {"p_obj-6", &design}});
    prewarp.coefficients.bind(this, [](void* self, PRT::MillisecondsTime time, const PRT::list& values) {
        auto& chain = *static_cast<StyleChain*>(self);
        chain.advanceTime(time);
        chain.coefficients(chain.currentPatcherTime(), values);
    });
}

void StyleChain::applyDefaults()
{
    styleList_.clear();
    styleList_.reserve(4);
    splitValue_ = 0;
    splitLow_ = -100;
    splitHigh_ = 0;
    scaleIn_.clear();
    scaleIn_.reserve(2);
    scaleOut_.clear();
    scaleOut_.reserve(2);
    offsetLeft_ = 0;
    offset_ = 24.4;
    sum_ = 0;
    levelList_.clear();
    levelList_.reserve(4);
}

void StyleChain::set_style_list(const PRT::list& values)
{
    styleList_ = values;
    const std::uint64_t n = values.size();
    // Bounds are stored before the value is tested, so a list is judged by the bounds it brings;
    // an empty list counts as the value 0.
    if (n > 2)
        splitHigh_ = values[2];
    if (n > 1)
        splitLow_ = values[1];
    const double v = n > 0 ? values[0] : 0.0;
    splitValue_ = v;
    // Written as a negation so that NaN also leaves here; such values reach `offset` unscaled.
    if (!(splitLow_ <= v && v <= splitHigh_)) {
        offset(v);
        return;
    }
    // The Style scale on the one-element list [v].
    scaleIn_.clear();
    scaleIn_.push(v);
    scaleOut_.clear();
    for (std::uint64_t i = 0; i < scaleIn_.size(); ++i) {
        const double t = divide(scaleIn_[i] - kStyleScaleInLow, kStyleScaleInHigh - kStyleScaleInLow);
        scaleOut_.push(t * (kStyleScaleOutHigh - kStyleScaleOutLow) + kStyleScaleOutLow);
    }
    if (scaleOut_.size() > 1)
        offset_ = scaleOut_[1];
    offset(scaleOut_.empty() ? 0.0 : scaleOut_[0]);
}

void StyleChain::offset(double s)
{
    offsetLeft_ = s;
    const double a = s + offset_;
    sum_ = a;
    design.advanceTime(currentPatcherTime());
    // The three sends go out in this order, so the first two lists still mix new and old levels
    // and the third is complete. For s = −30, A is −5.6, e3 = −6.672, e1 = 0.672 and, with B = 9,
    // e0 = 9 − 0.3192 − 12 = −3.3192.
    design.levels[3] = 0.12 * a - 6;
    sendLevels();
    design.levels[1] = -(0.12 * a);
    sendLevels();
    design.baseRight = -0.057 * std::abs(a);
    baseAdder(design.base);
}

void StyleChain::baseAdder(double x)
{
    design.base = x;
    design.levels[0] = x + design.baseRight - 12;
    sendLevels();
}

void StyleChain::sendLevels()
{
    levelList_.clear();
    for (double e : design.levels)
        levelList_.push(e);
    // Time goes from the levels to the chain and on to the shelves before the list does.
    advanceTime(design.currentPatcherTime());
    prewarp.advanceTime(currentPatcherTime());
    prewarp.set_levels_list(levelList_);
}

void StyleChain::loadmess()
{
    // The start-up split of "p_obj-6" receives [75]: outside −100..0 the
    // value goes on to the start-up scaler (× 0.12) and into the base adder;
    // a value inside the bounds is not passed on.
    design.advanceTime(currentPatcherTime());
    constexpr double kLoadmessValue = 75;
    design.splitValue = kLoadmessValue;
    // With the default upper bound of 0 the value goes on, and e0 becomes 9 − 12 = −3 if no Style
    // value has come yet.
    if (design.splitLow <= kLoadmessValue && kLoadmessValue <= design.splitHigh)
        return;
    baseAdder(kLoadmessValue * 0.12);
}

void StyleChain::onClock(PRT::ClockId id)
{
    if (id == kStartupClockB)
        loadmess();
}

void StyleChain::handleBang(PRT::MessageTag tag, PRT::MessageTag objectId)
{
    if (tag == tagHash("startupbang") && objectId == tagHash("OUT/p_obj-74/loadmess_obj-17"))
        loadmess();
}

} // namespace VRB
