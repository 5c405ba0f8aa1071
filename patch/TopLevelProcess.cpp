// The top level's signal path: preparation, and one block of audio through
// the whole patch in signal-flow order.
#include "patch/common/Crossfade.h"
#include "patch/prtmain.h"

#include <algorithm>

namespace VRB {

namespace {

using PRT::SampleValue;

// Input and output may be the same buffer, as in the room 1 gains, because a sample depends on the
// one at its own index alone.
void scaleInto(const SampleValue* in, double gain, SampleValue* out, PRT::Index n) noexcept
{
    for (PRT::Index i = 0; i < n; ++i)
        out[i] = gain * in[i];
}

void growKeeping(std::vector<SampleValue>& signal, PRT::Index size)
{
    // The buffer grows and does not shrink, and added samples are zero. For zeroSignal_ this keeps
    // the whole buffer silent, since process hands it out as an input only.
    if (signal.size() < size)
        signal.resize(size, 0.0);
}

} // namespace

// May be called repeatedly. After a set-up at 48000 and 512, the same pair re-prepares only when
// forced, 48000 and 256 sets the timing and re-prepares, and 96000 also counts as a rate change,
// which allows the extra start-up check at the end.
void prtmain::prepareToProcess(double sampleRate, Index maxBlockSize, bool force)
{
    // Growth is decided against the previous maximum, before the timing is set below. A smaller
    // maximum leaves the larger buffers in place.
    if (!buffersSized_ || maxBlockSize > maxBlockSize_) {
        signals_.grow(maxBlockSize);
        transport_.grow(maxBlockSize);
        growKeeping(zeroSignal_, maxBlockSize);
        growKeeping(dummySignal_, maxBlockSize);
        buffersSized_ = true;
    }
    bool reprepare = false;
    bool rateChanged = false;
    if (!(sampleRate == clock_.sampleRate)) {
        setTiming(sampleRate, maxBlockSize);
        invSampleRate_ = 1.0 / sampleRate;
        reprepare = rateChanged = true;
    } else if (maxBlockSize == maxBlockSize_) {
        reprepare = force;
    } else {
        setTiming(sampleRate, maxBlockSize);
        reprepare = true;
    }
    // Read after the branches above, so that the lines and smoothers are set up for the new rate
    // rather than the previous one.
    const double sr = clock_.sampleRate;
    // Not the kernels' `prepare`: a predelay crossfade under way, and the
    // smoothers' values and movements, go on across a set-up.
    prepareWhenDue(linesPrepared_, reprepare, [&] {
        predelayLeft.resizeLine(sr);
        predelayRight.resizeLine(sr);
    });
    prepareWhenDue(smoothersPrepared_, reprepare, [this] { ramps_.restartSmoothers(); });
    // The start-up is skipped when the smoothers already run at this rate, so a re-preparation for
    // a new block size alone need not repeat it.
    prepareWhenDue(rateStartupPrepared_, reprepare, [&] {
        if (!(sr == ramps_.smootherRate()))
            boxes_.sampleRateStartup(sr);
    });
    prepareWhenDue(transportPrepared_, reprepare, [this] { transport_.prepare(clock_.currentBlockLength); });
    children_.prepareChildren(sampleRate, maxBlockSize, force);
    // Checked again once the children are prepared: after a rate change the start-up runs here if
    // the smoothers still do not hold the new rate.
    if (rateChanged && !(sr == ramps_.smootherRate()))
        boxes_.sampleRateStartup(sr);
}

void prtmain::runChild(PRT::GeneratedSubpatcher& child, const SampleValue* const* in, SampleValue* const* outs, Index n)
{
    // Channel counts come from the child, not from the arrays passed in. A caller must supply at
    // least that many pointers in the child's order; null suits only a child without signals on
    // that side.
    child.process(in, child.totalInputs(), outs, child.totalOutputs(), n);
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
    // A missing channel is replaced by silence, so the code further down can read both inputs
    // without testing for null.
    for (Index i = 0; i < 2; ++i)
        in[i] = (i < numInputs && inputs != nullptr && inputs[i] != nullptr) ? inputs[i] : zeroSignal_.data();
    SampleValue* outs[4];
    // Unconnected outputs share one dummy buffer. Its content is overwritten and means nothing,
    // but processBlock can then write four outputs without tests.
    for (Index j = 0; j < 4; ++j)
        outs[j] = (j < numOutputs && outputs != nullptr && outputs[j] != nullptr) ? outputs[j] : dummySignal_.data();

    // A block longer than the prepared maximum runs in pieces of that size.
    Index done = 0;
    while (done < n) {
        // With a maximum of 512, a block of 1000 runs as 512 and then 488 samples; a block of zero
        // samples runs no piece.
        const Index chunk = std::min<Index>(n - done, maxBlockSize_);
        SampleValue* pieceOuts[4];
        // The dummy buffer is sized for one piece, not for the caller's block, so its pointer must
        // stay put while real channels move on by done. The same holds for the silent input below.
        for (Index j = 0; j < 4; ++j)
            pieceOuts[j] = outs[j] == dummySignal_.data() ? outs[j] : outs[j] + done;
        processBlock(in[0] == zeroSignal_.data() ? in[0] : in[0] + done,
                     in[1] == zeroSignal_.data() ? in[1] : in[1] + done, pieceOuts, chunk);
        done += chunk;
    }
}

void prtmain::processBlock(const SampleValue* in0, const SampleValue* in1, SampleValue* const* outs, Index n)
{
    // Precondition: n is at most the prepared maximum, since the scratch signals are sized for
    // that. Block length and time are updated before the first signal is computed, so changes they
    // set off are in place for the whole block.
    setCurrentBlockLength(n);
    advanceTime(engineTimeNow());
    TopSignals& sig = signals_;
    const auto L = [](const TopSignals::Stereo& s) { return s[0]; };
    const auto R = [](const TopSignals::Stereo& s) { return s[1]; };

    // halved inputs
    scaleInto(in0, 0.5, L(sig.halved), n);
    scaleInto(in1, 0.5, R(sig.halved), n);
    // bypass and predelay ramps
    SampleValue* bypassCtl = sig.bypassControl;
    SampleValue* predelayCtl = sig.predelayControl;
    // The ramps are given the count at the first sample of this block; it stays fixed until the
    // last line, so the later wet and decay ramps start from the same position.
    ramps_.bypassRamp.process(bypassCtl, n, sampleCount_);
    ramps_.predelayRamp.process(predelayCtl, n, sampleCount_);
    // predelay
    predelayLeft.process(L(sig.halved), predelayCtl, L(sig.predelayed), n);
    predelayRight.process(R(sig.halved), predelayCtl, R(sig.predelayed), n);
    // control store
    SampleValue* storeCtl1 = sig.storeControl1;
    SampleValue* storeCtl2 = sig.storeControl2;
    SampleValue* dampHz = sig.dampFrequency;
    {
        // This child has to run early: its damping signal feeds both dampers and the tank, and its
        // other two outputs feed the tank.
        SampleValue* o[] = {storeCtl1, storeCtl2, dampHz};
        runChild(store, nullptr, o, n);
    }
    // room 1
    {
        const SampleValue* i[] = {L(sig.predelayed), R(sig.predelayed), dampHz};
        SampleValue* o[] = {L(sig.room1Damped), R(sig.room1Damped)};
        runChild(damp1, i, o, n);
        // Room 1 passes through damper, blur and gain in turn, and the gain then works in place on
        // the blur's result.
        const SampleValue* bi[] = {L(sig.room1Damped), R(sig.room1Damped)};
        SampleValue* bo[] = {L(sig.room1), R(sig.room1)};
        runChild(blur, bi, bo, n);
        scaleInto(L(sig.room1), roomGains_.room1Left, L(sig.room1), n);
        scaleInto(R(sig.room1), roomGains_.room1Right, R(sig.room1), n);
    }
    // room 2
    {
        // Room 2 starts from the predelayed signal again, not from room 1, so the two are parallel
        // feeds into the tank.
        const SampleValue* i[] = {L(sig.predelayed), R(sig.predelayed), dampHz};
        SampleValue* o[] = {L(sig.room2), R(sig.room2)};
        runChild(damp2, i, o, n);
        SampleValue* room2L = L(sig.room2);
        SampleValue* room2R = R(sig.room2);
        const double trimL = roomGains_.room2TrimLeft, gainL = roomGains_.room2Left;
        const double trimR = roomGains_.room2TrimRight, gainR = roomGains_.room2Right;
        for (Index k = 0; k < n; ++k) {
            // Two gains multiply: with a trim of 0.5 and a gain of 0.8, a sample of 1.0 becomes
            // 0.4. The brackets fix the rounding order; regrouping could alter the last bits.
            room2L[k] = trimL * (gainL * room2L[k]);
            room2R[k] = trimR * (gainR * room2R[k]);
        }
    }
    // source positions and their stores
    for (PRTSubpatcher_720& position : positions)
        runChild(position, nullptr, nullptr, n);
    runChild(positionsOfSources12, nullptr, nullptr, n);
    runChild(positionsOfSources34, nullptr, nullptr, n);
    runChild(positionsOfSources56, nullptr, nullptr, n);
    // wet and decay ramps
    SampleValue* wetCtl = sig.wetControl;
    SampleValue* decayCtl = sig.decayControl;
    ramps_.wetRamp.process(wetCtl, n, sampleCount_);
    ramps_.decayRamp.process(decayCtl, n, sampleCount_);
    runChild(versionSink, nullptr, nullptr, n);
    // size smoothers
    SampleValue* scaledSizeCtl = sig.scaledSizeControl;
    SampleValue* sizeCtl = sig.sizeControl;
    // The smoothers get no sample count, unlike the ramps, so an additional call within a block
    // would move them too far.
    ramps_.scaledSizeSmoother.process(scaledSizeCtl, n);
    ramps_.sizeSmoother.process(sizeCtl, n);
    // tank
    SampleValue* tankOut[8];
    for (std::size_t k = 0; k < 8; ++k)
        tankOut[k] = sig.tankOutput[k];
    {
        // The inputs are matched by position: storeCtl2 comes sixth and storeCtl1 ninth, so
        // sorting them would swap the two controls.
        const SampleValue* i[] = {L(sig.room1), R(sig.room1), L(sig.room2), R(sig.room2), scaledSizeCtl,
                                  storeCtl2,    decayCtl,     dampHz,       storeCtl1,    sizeCtl};
        runChild(tank, i, tankOut, n);
    }
    // matrices and post-diffusers, branch A, B, C
    struct Diffusion {
        PRT::GeneratedSubpatcher& matrix;
        PRT::GeneratedSubpatcher& diffuser;
    };
    const Diffusion diffusion[3] = {{matrixA, preA}, {matrixB, preB}, {matrixC, preC}};
    for (std::size_t b = 0; b < 3; ++b) {
        // The three matrices read the same eight tank signals. Their results must stay unaltered
        // after the diffusers, because outputs 2 and 3 are summed from them at the end.
        SampleValue* o[] = {L(sig.matrixed[b]), R(sig.matrixed[b])};
        runChild(diffusion[b].matrix, tankOut, o, n);
        const SampleValue* i[] = {o[0], o[1], scaledSizeCtl};
        SampleValue* po[] = {sig.diffused[2 * b], sig.diffused[2 * b + 1]};
        runChild(diffusion[b].diffuser, i, po, n);
    }
    // renderer bypass switches; even outputs feed the renderer
    SampleValue* sw[12];
    for (std::size_t k = 0; k < 12; ++k)
        sw[k] = sig.switched[k];
    {
        const SampleValue* i[6];
        // Six signals become twelve, two per input: signal k comes out at 2k for the renderer and
        // at 2k + 1 for the path around it.
        for (std::size_t k = 0; k < 6; ++k)
            i[k] = sig.diffused[k];
        runChild(rilkBypass, i, sw, n);
    }
    // renderer
    SampleValue* r[6];
    for (std::size_t k = 0; k < 6; ++k)
        r[k] = sig.rendered[k];
    {
        const SampleValue* i[] = {sw[0], sw[2], sw[4], sw[6], sw[8], sw[10]};
        runChild(rilk, i, r, n);
    }
    // faders and crosstalk per branch
    struct Branch {
        PRT::GeneratedSubpatcher& faderLeft;
        PRT::GeneratedSubpatcher& faderRight;
        PRT::GeneratedSubpatcher& crosstalk;
    };
    const Branch branches[3] = {
        {faderALeft, faderARight, crosstalkA},
        {faderBLeft, faderBRight, crosstalkB},
        {faderCLeft, faderCRight, crosstalkC},
    };
    for (std::size_t b = 0; b < 3; ++b) {
        SampleValue* rendered[2] = {r[2 * b], r[2 * b + 1]};
        // The odd slots hold the path around the renderer. Branch 1 takes 5 and 7, to be added to
        // rendered signals 2 and 3.
        const SampleValue* bypassed[2] = {sw[4 * b + 1], sw[4 * b + 3]};
        SampleValue* faded[2] = {L(sig.faded[b]), R(sig.faded[b])};
        // The sum overwrites the rendered signal, so the fader acts on both paths together.
        PRT::signal_add(rendered[0], bypassed[0], rendered[0], n);
        {
            const SampleValue* i[] = {rendered[0]};
            SampleValue* o[] = {faded[0]};
            runChild(branches[b].faderLeft, i, o, n);
        }
        PRT::signal_add(rendered[1], bypassed[1], rendered[1], n);
        {
            const SampleValue* i[] = {rendered[1]};
            SampleValue* o[] = {faded[1]};
            runChild(branches[b].faderRight, i, o, n);
        }
        // The crosstalk child needs both channels, so both faders must have run before it.
        const SampleValue* i[] = {faded[0], faded[1]};
        SampleValue* o[] = {L(sig.crossed[b]), R(sig.crossed[b])};
        runChild(branches[b].crosstalk, i, o, n);
    }
    // wet sums, C + B + A
    SampleValue* wetL = L(sig.wet);
    SampleValue* wetR = R(sig.wet);
    for (Index k = 0; k < n; ++k) {
        wetL[k] = sig.crossed[2][0][k] + sig.crossed[1][0][k] + sig.crossed[0][0][k];
        wetR[k] = sig.crossed[2][1][k] + sig.crossed[1][1][k] + sig.crossed[0][1][k];
    }
    // output stage
    {
        const SampleValue* i[] = {wetL, wetR};
        SampleValue* o[] = {L(sig.outputStage), R(sig.outputStage)};
        runChild(out, i, o, n);
    }
    // wet/dry mix with the unhalved inputs
    {
        const SampleValue* i[] = {in0, in1, L(sig.outputStage), R(sig.outputStage), wetCtl};
        SampleValue* o[] = {L(sig.mixed), R(sig.mixed)};
        runChild(mix, i, o, n);
    }
    // Bypass crossfade with the unhalved input; the matrices' sums.
    // Outputs may share memory with the inputs: each sample is read before it is written.
    const SampleValue* mixedL = L(sig.mixed);
    const SampleValue* mixedR = R(sig.mixed);
    for (Index k = 0; k < n; ++k) {
        // Both inputs are read before either output is written, so an output may also share memory
        // with the opposite input. No earlier step writes to outs, which keeps the inputs intact
        // for the mix.
        const double dryL = in0[k];
        const double dryR = in1[k];
        outs[0][k] = crossfade(bypassCtl[k], mixedL[k], dryL);
        outs[1][k] = crossfade(bypassCtl[k], mixedR[k], dryR);
    }
    const auto& m = sig.matrixed;
    for (Index k = 0; k < n; ++k) {
        // These sums are taken ahead of the diffusers, faders and wet/dry mix, so neither the
        // bypass crossfade nor the wet control scales them.
        outs[2][k] = m[0][0][k] + m[1][0][k] + m[2][0][k];
        outs[3][k] = m[0][1][k] + m[1][1][k] + m[2][1][k];
    }
    runChild(contourStore, nullptr, nullptr, n);
    transport_.settle(clock_.currentBlockLength);
    // Moved last, since the ramps above use the count as the block's start. After pieces of 512
    // and 488 it has advanced by 1000, and the next block continues from there.
    sampleCount_ += n;
}

} // namespace VRB
