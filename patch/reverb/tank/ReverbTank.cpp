#include "patch/reverb/tank/ReverbTank.h"

namespace VRB {

using namespace tank_shapes;

void ReverbTank::initialize()
{
    DelayOwner::initialize();
    kernelsSetUp_ = false;
}

void ReverbTank::setUpObjects()
{
    const std::int64_t voice = instanceNumber();
    for (LargeLoop* loop : {&gen01_, &gen02_}) {
        loop->requestSize();
        loop->reset();
        loop->seed(voice);
    }
    for (SmallRoom* room : {&gen03_, &gen04_}) {
        room->requestSize();
        room->reset();
        room->seed(voice);
    }
    combL.setUpObjects();
    combR.setUpObjects();
}

void ReverbTank::reserveDataRefs()
{
    combL.reserveDataRefs();
    combR.reserveDataRefs();
    DelayOwner::reserveDataRefs();
}

void ReverbTank::prepareObjects(bool forced)
{
    // Not the kernels' `prepare`: a new rate or block size clears their
    // lines, but their noise generators, modulation low-passes and damping
    // states go on from where they were.
    prepareWhenDue(kernelsSetUp_, forced, [this] {
        const double rate = currentSampleRate();
        gen03_.resizeLines(rate);
        gen04_.resizeLines(rate);
        gen02_.resizeLines(rate);
        gen01_.resizeLines(rate);
    });
}

void ReverbTank::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    enum { Left, Right, Room2Left, Room2Right, Size, TapScale, Decay, Cutoff, Depth, RoomGain };
    const double rate = currentSampleRate();
    const auto sig = [this](int k) { return signal(static_cast<std::size_t>(k)); };
    auto four = [&](int first) { return KernelOutputs{sig(first), sig(first + 1), sig(first + 2), sig(first + 3)}; };

    // The small rooms side by side (gen_03 in the first lane, gen_04 in the
    // second; neither reads the other), then their coupling mixers.
    SmallRoom::processPair(gen03_, {in[Room2Left], in[Size], in[Cutoff], in[Depth], in[RoomGain]}, four(kRoomA), gen04_,
                           {in[Room2Right], in[Size], in[Cutoff], in[Depth], in[RoomGain]}, four(kRoomB), n, rate);
    {
        const PRT::SampleValue* i[] = {sig(kRoomA), sig(kRoomA + 1), sig(kRoomA + 2), sig(kRoomA + 3)};
        PRT::SampleValue* o[] = {sig(kMixerX), sig(kMixerX + 1), sig(kMixerX + 2)};
        runChild(mixer287, i, o, n);
    }
    {
        const PRT::SampleValue* i[] = {sig(kRoomB), sig(kRoomB + 1), sig(kRoomB + 2), sig(kRoomB + 3)};
        PRT::SampleValue* o[] = {sig(kMixerY), sig(kMixerY + 1), sig(kMixerY + 2)};
        runChild(mixer288, i, o, n);
    }
    // The large loops' main inputs, then both loops side by side (right half
    // in the first lane; the halves share no state).
    {
        const double* xR = in[Right];
        const double* x2 = sig(kMixerX + 2);
        const double* y0 = sig(kMixerY);
        double* mainR = sig(kMainR);
        for (PRT::Index i = 0; i < n; ++i)
            mainR[i] = xR[i] + x2[i] + y0[i];
        const double* xL = in[Left];
        const double* x0 = sig(kMixerX);
        const double* y2 = sig(kMixerY + 2);
        double* mainL = sig(kMainL);
        for (PRT::Index i = 0; i < n; ++i)
            mainL[i] = xL[i] + x0[i] + y2[i];
    }
    LargeLoop::processPair(
        gen02_, {sig(kMainR), sig(kMixerY + 1), in[Size], in[Decay], in[Cutoff], in[Depth]}, four(kLoopR), gen01_,
        {sig(kMainL), sig(kMixerX + 1), in[Size], in[Decay], in[Cutoff], in[Depth]}, four(kLoopL), n, rate);
    // the small rooms' outputs pass through unchanged (into their own blocks)
    {
        const PRT::SampleValue* i[8];
        PRT::SampleValue* o[8];
        for (int k = 0; k < 8; ++k)
            o[k] = sig(kRoomA + k), i[k] = o[k];
        runChild(passThrough, i, o, n);
    }
    // tap sums S0..S7 into the loops' blocks
    for (int k = 0; k < 8; ++k) {
        double* s = sig(kLoopL + k);
        const double* z = sig(kRoomA + k);
        for (PRT::Index i = 0; i < n; ++i)
            s[i] += z[i];
    }
    // fan-out: fourteen tap inputs into the blocks of rooms and mixers
    PRT::SampleValue* taps[14];
    for (int k = 0; k < 14; ++k)
        taps[k] = sig(kRoomA + k);
    {
        const PRT::SampleValue* i[8];
        for (int k = 0; k < 8; ++k)
            i[k] = sig(kLoopL + k);
        runChild(shuffle, i, taps, n);
    }
    {
        const PRT::SampleValue* i[] = {taps[0], taps[1], taps[2],  taps[3],     taps[4],
                                       taps[5], taps[6], in[Size], in[TapScale]};
        runChild(combL, i, out, n);
    }
    {
        const PRT::SampleValue* i[] = {taps[7],  taps[8],  taps[9],  taps[10],    taps[11],
                                       taps[12], taps[13], in[Size], in[TapScale]};
        runChild(combR, i, out + 4, n);
    }
}

} // namespace VRB
