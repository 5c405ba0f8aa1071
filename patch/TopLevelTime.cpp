// Preparation, clocks, MIDI, transport and data-view updates of the top level.
#include "patch/prtmain.h"

#include <cmath>

namespace VRB {

namespace {

void growKeeping(std::vector<PRT::SampleValue>& signal, PRT::Index size)
{
    if (signal.size() < size)
        signal.resize(size, 0.0);
}

} // namespace

void prtmain::prepareToProcess(double sampleRate, Index maxBlockSize, bool force)
{
    if (!buffersSized_ || maxBlockSize > maxBlockSize_) {
        for (auto& signal : signals_)
            growKeeping(signal, maxBlockSize);
        growKeeping(tempoSignal_, maxBlockSize);
        growKeeping(stateSignal_, maxBlockSize);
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
    const double sr = clock_.sampleRate;
    if (!linesPrepared_ || reprepare) {
        linesPrepared_ = true;
        predelayLeft.prepare(sr);
        if (engineLink_ != nullptr)
            engineLink_->sendDataRefUpdated(0);
        predelayRight.prepare(sr);
        if (engineLink_ != nullptr)
            engineLink_->sendDataRefUpdated(1);
    }
    if (!smoothersPrepared_ || reprepare) {
        smoothersPrepared_ = true;
        scaledSizeSmoother.lastTarget = 0;
        sizeSmoother.lastTarget = 0;
    }
    if (!rateStartupPrepared_ || reprepare) {
        rateStartupPrepared_ = true;
        if (!(sr == smootherRate_))
            sampleRateStartup(sr);
    }
    if (!transportPrepared_ || reprepare) {
        transportPrepared_ = true;
        const Index n = clock_.currentBlockLength;
        std::fill_n(tempoSignal_.begin(), std::min<Index>(n, tempoSignal_.size()), tempo_);
        std::fill_n(stateSignal_.begin(), std::min<Index>(n, stateSignal_.size()),
                    static_cast<double>(transportState_));
        tempoChanged_ = stateChanged_ = false;
    }
    for (const Child& c : children_)
        c.patcher->prepareToProcess(sampleRate, maxBlockSize, force);
    if (rateChanged && !(sr == smootherRate_))
        sampleRateStartup(sr);
}

// Rise over 50 ms, fall over 200 ms, in samples of `rate`, shown in two
// display boxes.
void prtmain::sampleRateStartup(double rate)
{
    smootherRate_ = rate;
    showSmootherTimes(rate);
    for (RiseFallSmoother* smoother : {&scaledSizeSmoother, &sizeSmoother}) {
        smoother->riseTime = rate * riseTimeSeconds_;
        smoother->fallTime = rate * fallTimeSeconds_;
    }
}

void prtmain::processClockEvent(MillisecondsTime time, PRT::ClockId clockId, bool, double)
{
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
    if (data == nullptr || length < 3)
        return;
    const int status = data[0];
    if ((status >> 4) != 0xB)
        return;
    const int channel = (status & 0x0F) + 1;
    const int controller = data[1];
    const int value = data[2];
    for (MidiBinding& binding : midiBindings_) {
        if (binding.channel != -1 && binding.channel != channel)
            continue;
        if (binding.controller != -1 && binding.controller != controller)
            continue;
        binding.lastValue = value;
        binding.lastNormalised = value * binding.factor;
        setParameterNow(binding.parameter,
                        convertFromNormalizedParameterValue(binding.parameter, binding.lastNormalised));
    }
}

void prtmain::onDataViewUpdate(PRT::DataRefIndex index, MillisecondsTime time)
{
    advanceTime(time);
    if (index == 0)
        predelayLeft.updateView();
    else if (index == 1)
        predelayRight.updateView();
    forwardToChildren([&](PRT::GeneratedSubpatcher& c) { c.onDataViewUpdate(index, time); });
}

// ---- transport ---------------------------------------------------------------

std::uint64_t prtmain::transportSampleIndex(MillisecondsTime now) const noexcept
{
    const double d = std::max(now - engineTimeNow(), 0.0) * clock_.sampleRate * 0.001;
    return static_cast<std::uint64_t>(std::trunc(d));
}

double prtmain::tempoAt(MillisecondsTime now) const noexcept
{
    const std::uint64_t j = transportSampleIndex(now);
    return j < clock_.currentBlockLength && j < tempoSignal_.size() ? tempoSignal_[j] : tempo_;
}

double prtmain::stateAt(MillisecondsTime now) const noexcept
{
    const std::uint64_t j = transportSampleIndex(now);
    return j < clock_.currentBlockLength && j < stateSignal_.size() ? stateSignal_[j]
                                                                    : static_cast<double>(transportState_);
}

double prtmain::beatAt(MillisecondsTime now) const noexcept
{
    std::uint64_t chosen = 0;
    for (std::uint64_t k = 0; k + 1 < beatTimes_.size(); k += 2)
        if (beatTimes_[k + 1] <= now)
            chosen = k;
    const double beat = beatTimes_[chosen];
    const double at = beatTimes_[chosen + 1];
    if (stateAt(now) == 0)
        return beat;
    return beat + tempoAt(now) * (now - at) * 0.008 / 480;
}

std::size_t prtmain::signatureAt(MillisecondsTime now) const noexcept
{
    std::size_t chosen = 0;
    for (std::size_t k = 0; k + 2 < timeSignatures_.size(); k += 3)
        if (timeSignatures_[k + 2] <= now)
            chosen = k;
    return chosen;
}

void prtmain::reanchorBarsBeatsUnits(double num, double den, double bars, double beats, double units,
                                     MillisecondsTime now)
{
    const double q = 4 / den * 480;
    while (units > q) {
        units -= q;
        beats += 1;
    }
    bbuOffset_ = num * (bars - 1) + (beats - 1) + units / q - beatAt(now) * den / 4;
}

void prtmain::onTempoEvent(MillisecondsTime time, double tempo)
{
    advanceTime(time);
    const MillisecondsTime now = clock_.patcherTime;
    if (tempoAt(now) == tempo)
        return;
    const double beat = beatAt(now);
    beatTimes_.push(beat);
    beatTimes_.push(now);
    for (std::uint64_t j = transportSampleIndex(now); j < clock_.currentBlockLength && j < tempoSignal_.size(); ++j)
        tempoSignal_[j] = tempo;
    tempo_ = tempo;
    tempoChanged_ = true;
    forwardToChildren([&](PRT::GeneratedSubpatcher& c) { c.onTempoEvent(time, tempo); });
}

void prtmain::onTransportEvent(MillisecondsTime time, std::int32_t state)
{
    advanceTime(time);
    const MillisecondsTime now = clock_.patcherTime;
    if (stateAt(now) == static_cast<double>(state))
        return;
    const double beat = beatAt(now);
    beatTimes_.push(beat);
    beatTimes_.push(now);
    for (std::uint64_t j = transportSampleIndex(now); j < clock_.currentBlockLength && j < stateSignal_.size(); ++j)
        stateSignal_[j] = state;
    transportState_ = state;
    stateChanged_ = true;
    forwardToChildren([&](PRT::GeneratedSubpatcher& c) { c.onTransportEvent(time, state); });
}

void prtmain::onBeatTimeEvent(MillisecondsTime time, double beatTime)
{
    advanceTime(time);
    const MillisecondsTime now = clock_.patcherTime;
    const double expected = beatAt(now);
    if (std::abs(beatTime - expected) > 0.001) {
        beatTimes_.push(beatTime);
        beatTimes_.push(now);
        forwardToChildren([&](PRT::GeneratedSubpatcher& c) { c.onBeatTimeEvent(time, beatTime); });
        return;
    }
    beatTimes_.push(expected);
    beatTimes_.push(now);
}

void prtmain::onTimeSignatureEvent(MillisecondsTime time, std::int64_t numerator, std::int64_t denominator)
{
    advanceTime(time);
    const MillisecondsTime now = clock_.patcherTime;
    const std::size_t k = signatureAt(now);
    const double num = timeSignatures_[k];
    const double den = timeSignatures_[k + 1];
    if (num == static_cast<double>(numerator) && den == static_cast<double>(denominator))
        return;
    // The bars-beats-units position at `now` under the old signature.
    const double q = 4 / den * 480;
    const double g = beatAt(now) * den / 4 + bbuOffset_;
    double l = std::trunc(g / num);
    const double m = g - l * num;
    double o = std::trunc(m);
    double u = (m - o) * q;
    if (g < 0) {
        if (m != 0) {
            o += num;
            l -= 1;
            if (u != 0) {
                u += q;
                o -= 1;
            }
        } else {
            o = 0;
            u = 0;
        }
    }
    reanchorBarsBeatsUnits(static_cast<double>(numerator), static_cast<double>(denominator), l + 1, o + 1, u, now);
    timeSignatures_.push(static_cast<double>(numerator));
    timeSignatures_.push(static_cast<double>(denominator));
    timeSignatures_.push(now);
    forwardToChildren([&](PRT::GeneratedSubpatcher& c) { c.onTimeSignatureEvent(time, numerator, denominator); });
}

void prtmain::onBarsBeatsUnitsEvent(MillisecondsTime time, double bars, double beats, double units)
{
    advanceTime(time);
    const MillisecondsTime now = clock_.patcherTime;
    const std::size_t k = signatureAt(now);
    reanchorBarsBeatsUnits(timeSignatures_[k], timeSignatures_[k + 1], bars, beats, units, now);
    forwardToChildren([&](PRT::GeneratedSubpatcher& c) { c.onBarsBeatsUnitsEvent(time, bars, beats, units); });
}

void prtmain::settleTransport() noexcept
{
    const Index n = std::min<Index>(clock_.currentBlockLength, tempoSignal_.size());
    if (tempoChanged_) {
        std::fill_n(tempoSignal_.begin(), n, tempo_);
        tempoChanged_ = false;
    }
    if (stateChanged_) {
        std::fill_n(stateSignal_.begin(), n, static_cast<double>(transportState_));
        stateChanged_ = false;
    }
    // Keep only the last entry of each history, in place.
    while (beatTimes_.size() > 2)
        beatTimes_.shift();
    while (timeSignatures_.size() > 3)
        timeSignatures_.shift();
}

} // namespace VRB
