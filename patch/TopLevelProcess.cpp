// One block of audio through the whole patch, in signal-flow order.
#include "patch/prtmain.h"

#include <algorithm>

namespace VRB {

namespace {

using PRT::SampleValue;

void scaleInto(const SampleValue* in, double gain, SampleValue* out, PRT::Index n) noexcept
{
    for (PRT::Index i = 0; i < n; ++i)
        out[i] = gain * in[i];
}

} // namespace

void prtmain::runChild(PRT::GeneratedSubpatcher& child, const SampleValue* const* in, SampleValue* const* out, Index n)
{
    child.process(in, child.totalInputs(), out, child.totalOutputs(), n);
}

void prtmain::process(const SampleValue* const* inputs, Index numInputs, SampleValue* const* outputs, Index numOutputs,
                      Index n)
{
    if (!buffersSized_ || maxBlockSize_ == 0) {
        // Not prepared: nothing may touch the scratch signals.
        for (Index j = 0; outputs != nullptr && j < numOutputs; ++j)
            if (outputs[j] != nullptr)
                std::fill_n(outputs[j], n, 0.0);
        return;
    }
    const SampleValue* in[2];
    for (Index i = 0; i < 2; ++i)
        in[i] = (i < numInputs && inputs != nullptr && inputs[i] != nullptr) ? inputs[i] : zeroSignal_.data();
    SampleValue* outs[4];
    for (Index j = 0; j < 4; ++j)
        outs[j] = (j < numOutputs && outputs != nullptr && outputs[j] != nullptr) ? outputs[j] : dummySignal_.data();

    // A block longer than the prepared maximum runs in pieces of that size.
    Index done = 0;
    while (done < n) {
        const Index chunk = std::min<Index>(n - done, maxBlockSize_);
        SampleValue* pieceOuts[4];
        for (Index j = 0; j < 4; ++j)
            pieceOuts[j] = outs[j] == dummySignal_.data() ? outs[j] : outs[j] + done;
        processBlock(in[0] == zeroSignal_.data() ? in[0] : in[0] + done,
                     in[1] == zeroSignal_.data() ? in[1] : in[1] + done, pieceOuts, chunk);
        done += chunk;
    }
}

void prtmain::processBlock(const SampleValue* in0, const SampleValue* in1, SampleValue* const* outs, Index n)
{
    setCurrentBlockLength(n);
    advanceTime(engineTimeNow());
    auto S = [this](std::size_t k) { return signals_[k].data(); };

    // 2: halved inputs
    SampleValue* halfL = S(0);
    SampleValue* halfR = S(1);
    scaleInto(in0, 0.5, halfL, n);
    scaleInto(in1, 0.5, halfR, n);
    // 3: bypass and predelay ramps
    SampleValue* bypassCtl = S(2);
    SampleValue* predelayCtl = S(3);
    bypassRamp.generate(bypassCtl, n, sampleCount_);
    predelayRamp.generate(predelayCtl, n, sampleCount_);
    // 4: predelay
    SampleValue* preL = S(4);
    SampleValue* preR = S(5);
    predelayLeft.process(halfL, predelayCtl, preL, n);
    predelayRight.process(halfR, predelayCtl, preR, n);
    // 5: control store
    SampleValue* storeCtl1 = S(6);
    SampleValue* storeCtl2 = S(7);
    SampleValue* dampHz = S(8);
    {
        SampleValue* o[] = {storeCtl1, storeCtl2, dampHz};
        runChild(store, nullptr, o, n);
    }
    // 6: room 1
    SampleValue* room1L = S(11);
    SampleValue* room1R = S(12);
    {
        const SampleValue* i[] = {preL, preR, dampHz};
        SampleValue* o[] = {S(9), S(10)};
        runChild(damp1, i, o, n);
        const SampleValue* bi[] = {S(9), S(10)};
        SampleValue* bo[] = {room1L, room1R};
        runChild(blur, bi, bo, n);
        scaleInto(room1L, room1GainLeft, room1L, n);
        scaleInto(room1R, room1GainRight, room1R, n);
    }
    // 7: room 2
    SampleValue* room2L = S(13);
    SampleValue* room2R = S(14);
    {
        const SampleValue* i[] = {preL, preR, dampHz};
        SampleValue* o[] = {room2L, room2R};
        runChild(damp2, i, o, n);
        for (Index k = 0; k < n; ++k) {
            room2L[k] = room2TrimLeft * (room2GainLeft * room2L[k]);
            room2R[k] = room2TrimRight * (room2GainRight * room2R[k]);
        }
    }
    // 8: source positions and their stores
    for (PRTSubpatcher_720& position : positions)
        runChild(position, nullptr, nullptr, n);
    runChild(positionStore2, nullptr, nullptr, n);
    runChild(positionStore1, nullptr, nullptr, n);
    runChild(positionStore, nullptr, nullptr, n);
    // 9: wet and decay ramps
    SampleValue* wetCtl = S(15);
    SampleValue* decayCtl = S(16);
    wetRamp.generate(wetCtl, n, sampleCount_);
    decayRamp.generate(decayCtl, n, sampleCount_);
    // 10
    runChild(versionSink, nullptr, nullptr, n);
    // 11: size smoothers
    SampleValue* scaledSizeCtl = S(17);
    SampleValue* sizeCtl = S(18);
    scaledSizeSmoother.generate(scaledSizeCtl, n);
    sizeSmoother.generate(sizeCtl, n);
    // 12: tank
    SampleValue* t[8] = {S(19), S(20), S(21), S(22), S(23), S(24), S(25), S(0)};
    {
        const SampleValue* i[] = {room1L,    room1R,   room2L, room2R,    scaledSizeCtl,
                                  storeCtl2, decayCtl, dampHz, storeCtl1, sizeCtl};
        runChild(tank, i, t, n);
    }
    const SampleValue* const* tankOut = t;
    // 13-15: matrices and post-diffusers
    SampleValue* mAL = S(1);
    SampleValue* mAR = S(3);
    SampleValue* mBL = S(4);
    SampleValue* mBR = S(5);
    SampleValue* mCL = S(6);
    SampleValue* mCR = S(7);
    SampleValue* p[6] = {S(8), S(9), S(10), S(11), S(12), S(13)};
    {
        SampleValue* o[] = {mAL, mAR};
        runChild(matrixA, tankOut, o, n);
        const SampleValue* i[] = {mAL, mAR, scaledSizeCtl};
        SampleValue* po[] = {p[0], p[1]};
        runChild(preA, i, po, n);
    }
    {
        SampleValue* o[] = {mBL, mBR};
        runChild(matrixB, tankOut, o, n);
        const SampleValue* i[] = {mBL, mBR, scaledSizeCtl};
        SampleValue* po[] = {p[2], p[3]};
        runChild(preB, i, po, n);
    }
    {
        SampleValue* o[] = {mCL, mCR};
        runChild(matrixC, tankOut, o, n);
        const SampleValue* i[] = {mCL, mCR, scaledSizeCtl};
        SampleValue* po[] = {p[4], p[5]};
        runChild(preC, i, po, n);
    }
    // 16: renderer bypass switches; even outputs feed the renderer
    SampleValue* sw[12] = {S(0), S(14), S(16), S(17), S(18), S(19), S(20), S(21), S(22), S(23), S(24), S(25)};
    {
        const SampleValue* i[] = {p[0], p[1], p[2], p[3], p[4], p[5]};
        runChild(rilkBypass, i, sw, n);
    }
    // 17: renderer
    SampleValue* r[6] = {S(8), S(9), S(10), S(11), S(12), S(13)};
    {
        const SampleValue* i[] = {sw[0], sw[2], sw[4], sw[6], sw[8], sw[10]};
        runChild(rilk, i, r, n);
    }
    // 18-20: faders and crosstalk per branch
    struct Branch {
        PRT::GeneratedSubpatcher& faderLeft;
        PRT::GeneratedSubpatcher& faderRight;
        PRT::GeneratedSubpatcher& crosstalk;
        SampleValue* rendered[2];
        SampleValue* bypassed[2];
        SampleValue* faded[2];
        SampleValue* crossed[2];
    };
    Branch branches[3] = {
        {faderALeft, faderARight, crosstalkA, {r[0], r[1]}, {sw[1], sw[3]}, {S(0), S(16)}, {S(14), S(17)}},
        {faderBLeft, faderBRight, crosstalkB, {r[2], r[3]}, {sw[5], sw[7]}, {S(18), S(20)}, {S(19), S(21)}},
        {faderCLeft, faderCRight, crosstalkC, {r[4], r[5]}, {sw[9], sw[11]}, {S(22), S(24)}, {S(23), S(25)}},
    };
    for (Branch& b : branches) {
        PRT::signal_add(b.rendered[0], b.bypassed[0], b.rendered[0], n);
        {
            const SampleValue* i[] = {b.rendered[0]};
            SampleValue* o[] = {b.faded[0]};
            runChild(b.faderLeft, i, o, n);
        }
        PRT::signal_add(b.rendered[1], b.bypassed[1], b.rendered[1], n);
        {
            const SampleValue* i[] = {b.rendered[1]};
            SampleValue* o[] = {b.faded[1]};
            runChild(b.faderRight, i, o, n);
        }
        const SampleValue* i[] = {b.faded[0], b.faded[1]};
        runChild(b.crosstalk, i, b.crossed, n);
    }
    // 21: wet sums, C + B + A
    SampleValue* wetL = S(8);
    SampleValue* wetR = S(9);
    for (Index k = 0; k < n; ++k) {
        wetL[k] = branches[2].crossed[0][k] + branches[1].crossed[0][k] + branches[0].crossed[0][k];
        wetR[k] = branches[2].crossed[1][k] + branches[1].crossed[1][k] + branches[0].crossed[1][k];
    }
    // 22: output stage
    SampleValue* oL = S(10);
    SampleValue* oR = S(11);
    {
        const SampleValue* i[] = {wetL, wetR};
        SampleValue* o[] = {oL, oR};
        runChild(out, i, o, n);
    }
    // 23: wet/dry mix with the unhalved inputs
    SampleValue* mL = S(12);
    SampleValue* mR = S(13);
    {
        const SampleValue* i[] = {in0, in1, oL, oR, wetCtl};
        SampleValue* o[] = {mL, mR};
        runChild(mix, i, o, n);
    }
    // 24-25: Bypass crossfade with the unhalved input; the matrices' sums.
    // Outputs may share memory with the inputs: each sample is read before it is written.
    for (Index k = 0; k < n; ++k) {
        const double dryL = in0[k];
        const double dryR = in1[k];
        outs[0][k] = crossfade(bypassCtl[k], mL[k], dryL);
        outs[1][k] = crossfade(bypassCtl[k], mR[k], dryR);
    }
    for (Index k = 0; k < n; ++k) {
        outs[2][k] = mAL[k] + mBL[k] + mCL[k];
        outs[3][k] = mAR[k] + mBR[k] + mCR[k];
    }
    // 26
    runChild(contourStore, nullptr, nullptr, n);
    // 27-28
    transport_.settle(clock_.currentBlockLength);
    sampleCount_ += n;
}

} // namespace VRB
