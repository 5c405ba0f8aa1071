// Preparation, clocks, MIDI, transport and data-view updates of the top level.
#include "patch/prtmain.h"

#include <cmath>

namespace VRB {

namespace {

// Only ever lengthens: existing samples stay and new ones are 0. Growing may move the storage, so
// pointers taken from the vector earlier must be fetched again.
void growKeeping(std::vector<PRT::SampleValue>& signal, PRT::Index size)
{
    if (signal.size() < size)
        signal.resize(size, 0.0);
}

} // namespace

void prtmain::prepareToProcess(double sampleRate, Index maxBlockSize, bool force)
{
    // Compared before `setTiming` is called below. A smaller block leaves the buffers at their
    // larger size.
    if (!buffersSized_ || maxBlockSize > maxBlockSize_) {
        signals_.grow(maxBlockSize);
        transport_.grow(maxBlockSize);
        growKeeping(zeroSignal_, maxBlockSize);
        growKeeping(dummySignal_, maxBlockSize);
        buffersSized_ = true;
    }
    bool reprepare = false;
    bool rateChanged = false;
    // Three cases: a new rate sets the timing and repeats every step; the same rate and block size
    // repeat them only when forced; a new block size alone sets the timing and repeats them,
    // without marking the rate as changed.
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
    // Read after `setTiming`, so the steps below work with the clock's current rate.
    const double sr = clock_.sampleRate;
    // Not the kernels' `prepare`: a predelay crossfade under way and the
    // smoothers' values and movements survive a re-prepare.
    if (!linesPrepared_ || reprepare) {
        linesPrepared_ = true;
        predelayLeft.resizeLine(sr);
        predelayRight.resizeLine(sr);
    }
    if (!smoothersPrepared_ || reprepare) {
        smoothersPrepared_ = true;
        scaledSizeSmoother.restartMovement();
        sizeSmoother.restartMovement();
    }
    if (!rateStartupPrepared_ || reprepare) {
        rateStartupPrepared_ = true;
        if (!(sr == smootherRate_))
            sampleRateStartup(sr);
    }
    if (!transportPrepared_ || reprepare) {
        transportPrepared_ = true;
        transport_.prepare(clock_.currentBlockLength);
    }
    // The children are prepared after the top level's own steps and get the caller's arguments,
    // including `force`, not the local `reprepare`.
    children_.prepareChildren(sampleRate, maxBlockSize, force);
    if (rateChanged && !(sr == smootherRate_))
        sampleRateStartup(sr);
}

// Rise over 50 ms, fall over 200 ms, in samples of `rate`, shown in two
// display boxes.
void prtmain::sampleRateStartup(double rate)
{
    // Remembering the rate lets `prepareToProcess` skip this work while the rate stays the same.
    smootherRate_ = rate;
    showSmootherTimes(rate);
    for (RiseFallSmoother* smoother : {&scaledSizeSmoother, &sizeSmoother}) {
        // At 48000 samples per second this gives 2400 samples of rise and 9600 of fall.
        smoother->setTimes(rate * riseTimeSeconds_, rate * fallTimeSeconds_);
    }
}

void prtmain::processClockEvent(MillisecondsTime time, PRT::ClockId clockId, bool, double)
{
    // Time moves first, so the start-up object fires at the event's time. An id that matches no
    // start-up object is ignored.
    advanceTime(time);
    for (std::size_t k = 0; k < kStartupObjectCount; ++k)
        if (clockId == startupClock(k)) {
            fireStartupObject(k);
            return;
        }
}

void prtmain::processMidiEvent(MillisecondsTime time, PRT::MidiPort, const std::uint8_t* data, Index length)
{
    advanceTime(time);
    // The bindings report a normalised value, which is converted to the parameter's own range
    // before it is set.
    midiBindings_.receive(data, length, [this](ParameterIndex parameter, double normalised) {
        setParameterNow(parameter, convertFromNormalizedParameterValue(parameter, normalised));
    });
}

void prtmain::onDataViewUpdate(PRT::DataRefIndex index, MillisecondsTime time)
{
    advanceTime(time);
    if (index == 0)
        predelayBufferLeft_.update();
    else if (index == 1)
        predelayBufferRight_.update();
    // The update goes on to the children for every index, including the two handled above.
    children_.forwardDataViewUpdate(index, time);
}

// ---- transport ---------------------------------------------------------------

TopTransport::Moment prtmain::transportMoment() const noexcept
{
    // Take this after `advanceTime`, as the handlers below do; otherwise the moment carries the
    // previous patcher time.
    return {clock_.patcherTime, engineTimeNow(), clock_.sampleRate, clock_.currentBlockLength};
}

void prtmain::onTempoEvent(MillisecondsTime time, double tempo)
{
    advanceTime(time);
    // The children hear of the tempo only when `transport_` returns true. The transport state,
    // beat time and time signature handlers follow the same pattern.
    if (transport_.tempoEvent(transportMoment(), tempo))
        children_.forwardTempo(time, tempo);
}

void prtmain::onTransportEvent(MillisecondsTime time, std::int32_t state)
{
    advanceTime(time);
    if (transport_.transportEvent(transportMoment(), state))
        children_.forwardTransport(time, state);
}

void prtmain::onBeatTimeEvent(MillisecondsTime time, double beatTime)
{
    advanceTime(time);
    if (transport_.beatTimeEvent(transportMoment(), beatTime))
        children_.forwardBeatTime(time, beatTime);
}

void prtmain::onTimeSignatureEvent(MillisecondsTime time, std::int64_t numerator, std::int64_t denominator)
{
    advanceTime(time);
    if (transport_.timeSignatureEvent(transportMoment(), numerator, denominator))
        children_.forwardTimeSignature(time, numerator, denominator);
}

void prtmain::onBarsBeatsUnitsEvent(MillisecondsTime time, double bars, double beats, double units)
{
    advanceTime(time);
    // Unlike the four handlers above, this one tests no result: the position is forwarded to the
    // children each time.
    transport_.barsBeatsUnitsEvent(transportMoment(), bars, beats, units);
    children_.forwardBarsBeatsUnits(time, bars, beats, units);
}

} // namespace VRB
