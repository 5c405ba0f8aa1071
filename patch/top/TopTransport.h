#pragma once

#include "runtime/GeneratedPatcher.h"
#include "runtime/List.h"
#include "runtime/TestPeer.h"

#include <cstdint>
#include <vector>

namespace VRB {

// The top level's transport: tempo and transport state, each with a per-sample
// signal over the current block, the beat-time history (pairs of beat and
// time) and the time-signature history (triples of numerator, denominator and
// time), and the bars-beats-units offset. The signals are sized by `grow`
// (message thread, allocates); everything else runs on the audio thread
// without allocation (the histories keep room for 64 entries per block).
class TopTransport {
public:
    using MillisecondsTime = PRT::MillisecondsTime;

    // Where an event falls: the event time, the start of the current block,
    // the sample rate and the current block length.
    struct Moment {
        MillisecondsTime now;
        MillisecondsTime blockStart;
        double sampleRate;
        std::uint64_t blockLength;
    };

    TopTransport();

    void reset();
    void grow(PRT::Index maxBlockSize);
    // Fills both signals with the current values over the block length.
    void prepare(std::uint64_t blockLength) noexcept;

    // Each returns whether the event changed something, so the children get it too.
    bool tempoEvent(const Moment& at, double tempo);
    bool transportEvent(const Moment& at, std::int32_t state);
    bool beatTimeEvent(const Moment& at, double beatTime);
    bool timeSignatureEvent(const Moment& at, std::int64_t numerator, std::int64_t denominator);
    void barsBeatsUnitsEvent(const Moment& at, double bars, double beats, double units);

    // End of block: a changed tempo or state fills its signal, and each
    // history keeps only its last entry.
    void settle(std::uint64_t blockLength) noexcept;

private:
    template <typename>
    friend struct PRT::TestPeer;

    static std::uint64_t sampleIndex(const Moment& at) noexcept;
    double tempoAt(const Moment& at) const noexcept;
    double stateAt(const Moment& at) const noexcept;
    double beatAt(const Moment& at) const noexcept;
    std::size_t signatureAt(MillisecondsTime now) const noexcept;
    void reanchorBarsBeatsUnits(double num, double den, double bars, double beats, double units, const Moment& at);

    double tempo_ = 120;
    std::int32_t transportState_ = 0;
    bool tempoChanged_ = false;
    bool stateChanged_ = false;
    PRT::list beatTimes_;      // pairs (beat, ms)
    PRT::list timeSignatures_; // triples (numerator, denominator, ms)
    double bbuOffset_ = 0;
    std::vector<PRT::SampleValue> tempoSignal_;
    std::vector<PRT::SampleValue> stateSignal_;
};

} // namespace VRB
