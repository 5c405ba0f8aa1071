#include "patch/output/ModulatedDiffuser.h"

#include "patch/output/StartupClocks.h"

#include <array>
#include <cmath>

namespace VRB {

namespace {

using PRT::tagHash;

constexpr const char* kBlurTags[] = {"format",
                                     "valin",
                                     "valout",
                                     "startupbang",
                                     "setup",
                                     "OUT/EXT/Blur~/toggle_obj-44",
                                     "OUT/EXT/Blur~/loadbang_obj-47",
                                     "OUT/EXT/Blur~/number_obj-35",
                                     "OUT/EXT/Blur~/number_obj-57",
                                     "OUT/EXT/Blur~/number_obj-67",
                                     "OUT/EXT/Blur~/number_obj-75"};
constexpr PRT::ClockId kBlurClocks[] = {kStartupClockA, ModulatedDiffuser::kTickClock};
constexpr PRT::SubpatcherShape kBlurShape{.inputChannels = 2,
                                          .outputChannels = 2,
                                          .signalBuffers = 5,
                                          .tags = kBlurTags,
                                          .clocks = kBlurClocks,
                                          .advancesOnTransport = true};

constexpr std::array<const char*, 16> kLineNames{
    "allpass_tilde_11_feedForward_bufferobj", "allpass_tilde_11_feedBack_bufferobj",
    "allpass_tilde_12_feedForward_bufferobj", "allpass_tilde_12_feedBack_bufferobj",
    "allpass_tilde_13_feedForward_bufferobj", "allpass_tilde_13_feedBack_bufferobj",
    "allpass_tilde_14_feedForward_bufferobj", "allpass_tilde_14_feedBack_bufferobj",
    "allpass_tilde_15_feedForward_bufferobj", "allpass_tilde_15_feedBack_bufferobj",
    "allpass_tilde_16_feedForward_bufferobj", "allpass_tilde_16_feedBack_bufferobj",
    "allpass_tilde_17_feedForward_bufferobj", "allpass_tilde_17_feedBack_bufferobj",
    "allpass_tilde_18_feedForward_bufferobj", "allpass_tilde_18_feedBack_bufferobj"};

// The oscillators' phase factor: 6.28 as the patch has it, not 2π.
constexpr double kPhaseFactor = 6.28;

const PRT::MessageTag kValin = tagHash("valin");
const PRT::MessageTag kFormat = tagHash("format");
const PRT::MessageTag kToggle = tagHash("OUT/EXT/Blur~/toggle_obj-44");
const PRT::MessageTag kRateBoxes[] = {tagHash("OUT/EXT/Blur~/number_obj-35"), tagHash("OUT/EXT/Blur~/number_obj-57"),
                                      tagHash("OUT/EXT/Blur~/number_obj-67"), tagHash("OUT/EXT/Blur~/number_obj-75")};

} // namespace

ModulatedDiffuser::ModulatedDiffuser() noexcept
    : DelayOwner(kBlurShape, kLineNames), allpass_{AllpassFilter{line(0), line(1)},   AllpassFilter{line(2), line(3)},
                                                   AllpassFilter{line(4), line(5)},   AllpassFilter{line(6), line(7)},
                                                   AllpassFilter{line(8), line(9)},   AllpassFilter{line(10), line(11)},
                                                   AllpassFilter{line(12), line(13)}, AllpassFilter{line(14), line(15)}}
{}

void ModulatedDiffuser::applyDefaults()
{
    setUp_ = false;
    for (Oscillator& o : oscillators_) {
        o.phase = 0;
        o.rate = kStartRateHz;
        o.box = {};
        o.range = 1;
    }
    for (Damping& d : dampings_)
        d = {};
    metronome_.on = 0;
    toggle_ = 0;
}

void ModulatedDiffuser::setUpObjects()
{
    for (AllpassFilter& a : allpass_)
        a.requestSize();
    for (Oscillator& o : oscillators_)
        seedRandomObject(o.random);
    for (Oscillator& o : oscillators_)
        o.box.format = FormattedNumberBox::kKeepFractions;
}

void ModulatedDiffuser::prepareObjects(bool forced)
{
    // Lines: the left chain (12, 11, 14, 13), then the right chain (16, 15,
    // 18, 17), each cleared with its write positions kept; then the four
    // dampings. The phases and rates stay.
    prepareWhenDue(
        setUp_, forced,
        [this] {
            constexpr std::array<std::size_t, 8> kOrder{1, 0, 3, 2, 5, 4, 7, 6};
            for (std::size_t k : kOrder)
                allpass_[k].resizeLines();
        },
        dampings_[0].filter, dampings_[1].filter, dampings_[2].filter, dampings_[3].filter);
}

void ModulatedDiffuser::setRate(Oscillator& o, double v) noexcept { o.rate = o.box.enter(v) / kRateDivisor; }

void ModulatedDiffuser::switchTo(double value) noexcept { metronome_.switchTo(*this, value); }

void ModulatedDiffuser::toggleBang() noexcept
{
    toggle_ = toggle_ != 1 ? 1.0 : 0.0;
    switchTo(toggle_);
}

void ModulatedDiffuser::restartMetronome() noexcept
{
    if (metronome_.on != 0)
        switchTo(metronome_.on);
}

void ModulatedDiffuser::tick() noexcept
{
    for (std::size_t k = oscillators_.size(); k-- > 0;) {
        Oscillator& o = oscillators_[k];
        setRate(o, PRT::nextRandom(o.random) * o.range);
    }
    metronome_.rearm(*this);
}

void ModulatedDiffuser::onClock(PRT::ClockId id)
{
    if (id == kStartupClockA)
        toggleBang();
    else if (id == kTickClock)
        tick();
}

void ModulatedDiffuser::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    if (objectId == kToggle && tag == kValin) {
        toggle_ = toggleValue(value);
        switchTo(toggle_);
        return;
    }
    for (std::size_t k = 0; k < oscillators_.size(); ++k)
        if (objectId == kRateBoxes[k]) {
            if (tag == kValin)
                setRate(oscillators_[k], value);
            else if (tag == kFormat)
                oscillators_[k].box.setFormat(value);
            return;
        }
}

void ModulatedDiffuser::handleBang(PRT::MessageTag tag, PRT::MessageTag objectId)
{
    if (tag == tagHash("startupbang") && objectId == tagHash("OUT/EXT/Blur~/loadbang_obj-47"))
        toggleBang();
}

// The phase runs and wraps exactly as the per-sample form has it; the
// value cos(6.28·φ) comes from rotations: (cos θ, sin θ) anchored on cos and
// sin of the phase at the block's start and again after each wrap (6.28 is
// not 2π: a wrap jumps), the sample after it turned by δ = 6.28·step, and
// from there the even and the odd samples each turned by 2δ, two independent
// chains side by side. i samples after an anchor the value has gone through
// at most i rotations and differs from the cosine by at most about 12·i
// units of 2^-53 (the rotations' rounding and the phase's own).
void ModulatedDiffuser::runOscillator(Oscillator& o, PRT::SampleValue* c, PRT::Index n) noexcept
{
    const double step = o.rate * inverseSampleRate();
    const double turn = kPhaseFactor * step;
    const double turnCos = std::cos(turn), turnSin = std::sin(turn);
    const double twiceCos = std::cos(2 * turn), twiceSin = std::sin(2 * turn);
    double phase = o.phase;
    const auto advance = [&phase, step]() noexcept {
        phase += step;
        return !(phase < 0) && !(phase > 1); // no wrap due
    };
    PRT::Index i = 0;
    while (i < n) {
        if (phase < 0)
            phase += 1;
        if (phase > 1)
            phase -= 1;
        double re = std::cos(kPhaseFactor * phase), im = std::sin(kPhaseFactor * phase);
        double nextRe = re * turnCos - im * turnSin, nextIm = re * turnSin + im * turnCos;
        for (;;) {
            c[i++] = re;
            if (!advance() || i == n)
                break;
            c[i++] = nextRe;
            if (!advance() || i == n)
                break;
            const double evenRe = re * twiceCos - im * twiceSin;
            im = re * twiceSin + im * twiceCos;
            re = evenRe;
            const double oddRe = nextRe * twiceCos - nextIm * twiceSin;
            nextIm = nextRe * twiceSin + nextIm * twiceCos;
            nextRe = oddRe;
        }
    }
    o.phase = phase;
}

void ModulatedDiffuser::runStage(const Stage& stage, const PRT::SampleValue* c, const PRT::SampleValue* x,
                                 PRT::SampleValue* y, PRT::Index n) noexcept
{
    const double sr = currentSampleRate();
    AllpassFilter& allpass = allpass_[stage.object];
    const int count = static_cast<int>(n);
    if (stage.oscillator < 0)
        allpass.process(x, y, count, AllpassFilter::delayFor(stage.baseMs, sr), stage.gain);
    else
        allpass.process(
            x, y, count,
            [c, base = stage.baseMs, sign = stage.sign, sr](int i) noexcept {
                return AllpassFilter::delayFor(base + sign * c[i], sr);
            },
            stage.gain);
}

void ModulatedDiffuser::runStagePair(const Stage& a, const PRT::SampleValue* ca, const PRT::SampleValue* xa,
                                     PRT::SampleValue* ya, const Stage& b, const PRT::SampleValue* cb,
                                     const PRT::SampleValue* xb, PRT::SampleValue* yb, PRT::Index n) noexcept
{
    // Two swept stages with the same gain, side by side: each lane's delay
    // is what `runStage` computes for its stage.
    const double sr = currentSampleRate();
    const DoublePair base{a.baseMs, b.baseMs}, sign{a.sign, b.sign};
    AllpassFilter::processLanes(
        allpass_[a.object], xa, ya, allpass_[b.object], xb, yb, static_cast<int>(n),
        [=](int i) noexcept {
            return AllpassFilter::delayFor(base + sign * DoublePair{ca[i], cb[i]}, sr);
        },
        a.gain);
}

void ModulatedDiffuser::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    static constexpr Stage L1{1, 4.5, 0, 1, 0.625}, L2{0, 5.5, 1, -1, 0.625}, L3{3, 3.76, 2, 1, 0.75},
        L4{2, 4.58, -1, 0, 0.75};
    static constexpr Stage R1{5, 4.5, 1, 1, 0.625}, R2{4, 5.5, 0, -1, 0.625}, R3{7, 3.76, 3, 1, 0.75},
        R4{6, 3.58, -1, 0, 0.75};
    const double sr = currentSampleRate();
    PRT::SampleValue* sweep = signal(0);     // c1, then c3, then l3 .. L_B
    PRT::SampleValue* left = signal(1);      // l1 .. L_A
    PRT::SampleValue* sweep2 = signal(2);    // c2, then c4
    PRT::SampleValue* right = signal(3);     // r1 .. R_A
    PRT::SampleValue* rightLate = signal(4); // r3 .. R_B

    // The two channels' stages touch separate lines and buffers: each left
    // stage runs side by side with the right stage of the same rank.
    runOscillator(oscillators_[0], sweep, n);
    runOscillator(oscillators_[1], sweep2, n);
    runStagePair(L1, sweep, in[0], left, R1, sweep2, in[1], right, n);
    runStagePair(L2, sweep2, left, left, R2, sweep, right, right, n);
    OnePoleLowpass::processPair(dampings_[0].filter, left, dampings_[0].cutoff, left, dampings_[2].filter, right,
                                dampings_[2].cutoff, right, sr, n);

    PRT::SampleValue* leftLate = sweep; // L3 reads c3 at each sample before it writes there
    runOscillator(oscillators_[2], sweep, n);
    runOscillator(oscillators_[3], sweep2, n);
    runStagePair(L3, sweep, left, leftLate, R3, sweep2, right, rightLate, n);
    runStage(L4, nullptr, leftLate, leftLate, n);
    runStage(R4, nullptr, rightLate, rightLate, n);
    OnePoleLowpass::processPair(dampings_[1].filter, leftLate, dampings_[1].cutoff, leftLate, dampings_[3].filter,
                                rightLate, dampings_[3].cutoff, rightLate, sr, n);
    for (PRT::Index i = 0; i < n; ++i)
        out[1][i] = right[i] + 0.5 * leftLate[i];
    for (PRT::Index i = 0; i < n; ++i)
        out[0][i] = left[i] + 0.5 * rightLate[i];
}

} // namespace VRB
