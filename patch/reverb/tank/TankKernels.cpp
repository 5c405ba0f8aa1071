#include "patch/reverb/tank/TankKernels.h"

#include <algorithm>

namespace VRB {

void LargeLoop::process(const Inputs& in, const KernelOutputs& out, std::size_t n, double sampleRate) noexcept
{
    enum { Feedback, FirstAllpass, CombOut, CombIn, SecondAllpass, OutputDelay };
    const double k = sampleRate / 1000.0;
    const double feedbackDelay = 0.5 * k;
    const double t1 = times_.firstAllpass, t2 = times_.comb, t3 = times_.secondAllpass, t4 = times_.outputDelay;
    static const ModulationLowPass lowPass1(kModulationRadius1);
    static const ModulationLowPass lowPass2(kModulationRadius2);
    DampingPole pole(sampleRate);
    DelayCursor<1> feedback(lines_[Feedback]);
    DelayCursor<1> allpass1(lines_[FirstAllpass]);
    DelayCursor<1> combOut(lines_[CombOut]);
    DelayCursor<1> combIn(lines_[CombIn]);
    DelayCursor<1> allpass2(lines_[SecondAllpass]);
    DelayCursor<1> outputDelay(lines_[OutputDelay]);
    TankNoise noise1 = noise_[0], noise2 = noise_[1];
    double y1 = lowPass_[0].y1, y2 = lowPass_[0].y2, z1 = lowPass_[1].y1, z2 = lowPass_[1].y2;
    double f = damping_;

    for (std::size_t i = 0; i < n; ++i) {
        const double s = in.size[i];
        const double m = in.depth[i];
        const double fb = feedback.read(feedbackDelay);
        const double w1 = allpass1.read(s * t1 * k);
        const double q1 = in.main[i] + fb + 0.7 * w1;
        const double o0 = w1 - 0.7 * q1;
        const double y = lowPass1.step(noise1.next(), y1, y2);
        const double combDelay = (y * m + s * t2) * k;
        const double a = combIn.read(combDelay);
        const double b = combOut.read(combDelay);
        const double c = a + 0.1 * o0 + 0.1 * b;
        const double p = pole(in.cutoff[i]);
        f = p * f + (1.0 - p) * (c + in.side[i]);
        const double x = in.decay[i] * f;
        const double w2 = allpass2.read(s * t3 * k);
        const double q2 = x + 0.5 * w2;
        const double o2 = w2 - 0.5 * q2;
        const double z = lowPass2.step(noise2.next(), z1, z2);
        const double o3 = outputDelay.read((z * m + s * t4) * k);

        feedback.push(std::clamp(o3, -1.0, 1.0));
        outputDelay.push(o2);
        allpass2.push(q2);
        combIn.push(o0);
        combOut.push(c);
        allpass1.push(q1);
        out.store(i, o0, c, o2, o3);
    }
    for (const DelayCursor<1>* line : {&feedback, &allpass1, &combOut, &combIn, &allpass2, &outputDelay})
        line->commit();
    noise_ = {noise1, noise2};
    lowPass_ = {LowPassState{y1, y2}, LowPassState{z1, z2}};
    damping_ = f;
}

void SmallRoom::process(const Inputs& in, const KernelOutputs& out, std::size_t n, double sampleRate) noexcept
{
    enum { CombOut = 2, CombIn = 3, SecondAllpass = 4 };
    constexpr double kCombBase = 141.7;
    const double k = sampleRate / 1000.0;
    const double t1 = times_.firstAllpass, t3 = times_.secondAllpass, t4 = times_.outputDelay;
    static const ModulationLowPass lowPass(kModulationRadius1);
    DampingPole pole(sampleRate);
    DelayCursor<1> allpass1(lines_[times_.firstAllpassLine]);
    DelayCursor<1> outputDelay(lines_[times_.outputDelayLine]);
    DelayCursor<1> combOut(lines_[CombOut]);
    DelayCursor<1> combIn(lines_[CombIn]);
    DelayCursor<1> allpass2(lines_[SecondAllpass]);
    TankNoise noise = noise_[0];
    double y1 = lowPass_[0].y1, y2 = lowPass_[0].y2;
    double f = damping_;

    for (std::size_t i = 0; i < n; ++i) {
        const double s = in.size[i];
        const double sA = 0.5 * std::clamp(s, 0.0, 0.5);
        const double sB = std::clamp(s, 0.0, 0.2) / 10.0;
        const double o3 = outputDelay.read(sB * t4 * k);
        const double w1 = allpass1.read(sA * t1 * k);
        const double q1 = in.gain[i] * in.x[i] + 0.7 * w1;
        const double o0 = w1 - 0.7 * q1;
        const double y = lowPass.step(noise.next(), y1, y2);
        const double combDelay = ((3.0 * y * in.depth[i] + sA * kCombBase) / 20.0) * k;
        const double d = combIn.read(combDelay);
        const double b = combOut.read(combDelay);
        const double c = d + 0.1 * o0 + 0.5 * b;
        const double p = pole(in.cutoff[i] / 1.5);
        f = p * f + (1.0 - p) * c;
        const double w2 = allpass2.read(sB * t3 * k);
        const double q2 = f + 0.5 * w2;
        const double o2 = w2 - 0.5 * q2;

        allpass1.push(q1);
        allpass2.push(q2);
        combIn.push(o0);
        combOut.push(c);
        outputDelay.push(o2);
        out.store(i, o0, c, o2, o3);
    }
    for (const DelayCursor<1>* line : {&allpass1, &outputDelay, &combOut, &combIn, &allpass2})
        line->commit();
    noise_[0] = noise;
    lowPass_[0] = {y1, y2};
    damping_ = f;
}

} // namespace VRB
