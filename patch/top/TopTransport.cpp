/*
 * Keeps the musical position continuous while tempo, transport state and time signature change
 * inside a block. A tempo or state change first stores the beat reached and its time, and beatAt
 * extrapolates from the latest such pair. Bars, beats and units are not stored but follow from
 * that beat plus an offset. Call reset before any event, since lookups read entry 0
 * unconditionally; then, per block, prepare, the events in time order, and settle.
 */
#include "patch/top/TopTransport.h"

#include <algorithm>
#include <cmath>

namespace VRB {

TopTransport::TopTransport()
{
    // Room for the histories, so events inside a block never allocate.
    beatTimes_.reserve(2 * 64);
    timeSignatures_.reserve(3 * 64);
}

void TopTransport::reset()
{
    tempo_ = 120;
    transportState_ = 0;
    tempoChanged_ = stateChanged_ = false;
    beatTimes_.clear();
    beatTimes_.push(0);
    beatTimes_.push(0);
    timeSignatures_.clear();
    timeSignatures_.push(4);
    timeSignatures_.push(4);
    timeSignatures_.push(0);
    bbuOffset_ = 0;
}

void TopTransport::grow(PRT::Index maxBlockSize)
{
    // Both signals get the same length and never shrink; new elements hold 0 until prepare fills
    // them.
    for (auto* signal : {&tempoSignal_, &stateSignal_})
        if (signal->size() < maxBlockSize)
            signal->resize(maxBlockSize, 0.0);
}

void TopTransport::prepare(std::uint64_t blockLength) noexcept
{
    std::fill_n(tempoSignal_.begin(), std::min<std::uint64_t>(blockLength, tempoSignal_.size()), tempo_);
    std::fill_n(stateSignal_.begin(), std::min<std::uint64_t>(blockLength, stateSignal_.size()),
                static_cast<double>(transportState_));
    tempoChanged_ = stateChanged_ = false;
}

std::uint64_t TopTransport::sampleIndex(const Moment& at) noexcept
{
    // An event stamped before the block counts as its first sample; 10 ms into a block at 48000 Hz
    // gives index 480.
    const double d = std::max(at.now - at.blockStart, 0.0) * at.sampleRate * 0.001;
    return static_cast<std::uint64_t>(std::trunc(d));
}

double TopTransport::tempoAt(const Moment& at) const noexcept
{
    const std::uint64_t j = sampleIndex(at);
    return j < at.blockLength && j < tempoSignal_.size() ? tempoSignal_[j] : tempo_;
}

double TopTransport::stateAt(const Moment& at) const noexcept
{
    const std::uint64_t j = sampleIndex(at);
    return j < at.blockLength && j < stateSignal_.size() ? stateSignal_[j] : static_cast<double>(transportState_);
}

double TopTransport::beatAt(const Moment& at) const noexcept
{
    std::uint64_t chosen = 0;
    for (std::uint64_t k = 0; k + 1 < beatTimes_.size(); k += 2)
        if (beatTimes_[k + 1] <= at.now)
            chosen = k;
    const double beat = beatTimes_[chosen];
    const double time = beatTimes_[chosen + 1];
    if (stateAt(at) == 0)
        return beat;
    // The factor 0.008 / 480 equals 1 / 60000, so at tempo 120 a pair 500 ms old adds exactly one
    // beat.
    return beat + tempoAt(at) * (at.now - time) * 0.008 / 480;
}

std::size_t TopTransport::signatureAt(MillisecondsTime now) const noexcept
{
    std::size_t chosen = 0;
    for (std::size_t k = 0; k + 2 < timeSignatures_.size(); k += 3)
        if (timeSignatures_[k + 2] <= now)
            chosen = k;
    return chosen;
}

void TopTransport::reanchorBarsBeatsUnits(double num, double den, double bars, double beats, double units,
                                          const Moment& at)
{
    const double q = 4 / den * 480;
    while (units > q) {
        units -= q;
        beats += 1;
    }
    // Bars and beats count from 1. Subtracting the current beat, in denominator units, makes beat
    // plus offset land on the requested position.
    bbuOffset_ = num * (bars - 1) + (beats - 1) + units / q - beatAt(at) * den / 4;
}

bool TopTransport::tempoEvent(const Moment& at, double tempo)
{
    if (tempoAt(at) == tempo)
        return false;
    // Read before the signal is overwritten, because beatAt uses the tempo at this same sample:
    // switching from 120 to 60 at 500 ms after beat 0 must store beat 1, not 0.5.
    const double beat = beatAt(at);
    beatTimes_.push(beat);
    beatTimes_.push(at.now);
    for (std::uint64_t j = sampleIndex(at); j < at.blockLength && j < tempoSignal_.size(); ++j)
        tempoSignal_[j] = tempo;
    tempo_ = tempo;
    tempoChanged_ = true;
    return true;
}

bool TopTransport::transportEvent(const Moment& at, std::int32_t state)
{
    if (stateAt(at) == static_cast<double>(state))
        return false;
    // Still under the old state: on a start this is the held beat, so the time spent stopped adds
    // nothing.
    const double beat = beatAt(at);
    beatTimes_.push(beat);
    beatTimes_.push(at.now);
    for (std::uint64_t j = sampleIndex(at); j < at.blockLength && j < stateSignal_.size(); ++j)
        stateSignal_[j] = state;
    transportState_ = state;
    stateChanged_ = true;
    return true;
}

bool TopTransport::beatTimeEvent(const Moment& at, double beatTime)
{
    const double expected = beatAt(at);
    const bool jumped = std::abs(beatTime - expected) > 0.001;
    beatTimes_.push(jumped ? beatTime : expected);
    beatTimes_.push(at.now);
    return jumped;
}

bool TopTransport::timeSignatureEvent(const Moment& at, std::int64_t numerator, std::int64_t denominator)
{
    const std::size_t k = signatureAt(at.now);
    const double num = timeSignatures_[k];
    const double den = timeSignatures_[k + 1];
    if (num == static_cast<double>(numerator) && den == static_cast<double>(denominator))
        return false;
    // The bars-beats-units position at `now` under the old signature.
    const double q = 4 / den * 480;
    // In 4/4 with offset 0, beat 5.5 gives l = 1, o = 1 and u = 240, which is bar 2, beat 2, unit
    // 240.
    const double g = beatAt(at) * den / 4 + bbuOffset_;
    double l = std::trunc(g / num);
    const double m = g - l * num;
    double o = std::trunc(m);
    double u = (m - o) * q;
    // Truncation rounds toward zero, so negative positions borrow from the next larger part: in
    // 4/4, g = -0.5 starts as o = 0, u = -240 and becomes l = -1, o = 3, u = 240, that is bar 0,
    // beat 4, unit 240.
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
    reanchorBarsBeatsUnits(static_cast<double>(numerator), static_cast<double>(denominator), l + 1, o + 1, u, at);
    timeSignatures_.push(static_cast<double>(numerator));
    timeSignatures_.push(static_cast<double>(denominator));
    timeSignatures_.push(at.now);
    return true;
}

void TopTransport::barsBeatsUnitsEvent(const Moment& at, double bars, double beats, double units)
{
    const std::size_t k = signatureAt(at.now);
    reanchorBarsBeatsUnits(timeSignatures_[k], timeSignatures_[k + 1], bars, beats, units, at);
}

void TopTransport::settle(std::uint64_t blockLength) noexcept
{
    // One length serves both signals, as grow sizes them alike.
    const std::uint64_t n = std::min<std::uint64_t>(blockLength, tempoSignal_.size());
    if (tempoChanged_) {
        std::fill_n(tempoSignal_.begin(), n, tempo_);
        tempoChanged_ = false;
    }
    if (stateChanged_) {
        std::fill_n(stateSignal_.begin(), n, static_cast<double>(transportState_));
        stateChanged_ = false;
    }
    while (beatTimes_.size() > 2)
        beatTimes_.shift();
    while (timeSignatures_.size() > 3)
        timeSignatures_.shift();
}

} // namespace VRB
