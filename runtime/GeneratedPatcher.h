#pragma once

#include "runtime/EngineInterface.h"
#include "runtime/List.h"
#include "runtime/PatcherInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace PRT {

// Rounds to the nearest integer with halves away from zero, computed as
// ceil(d) less one when ceil(d) - d exceeds one half. Because ceil(d) - d is
// itself rounded, this can differ from std::round just below a half
// (0.49999999999999994 gives 1 here and 0 in std::round).
inline double roundHalfAway(double d) noexcept
{
    if (d < 0)
        return -roundHalfAway(-d);
    const double c = std::ceil(d);
    return (c - d > 0.5) ? c - 1.0 : c;
}

// Sample position of `time` in a block that starts at `blockStart`: rounded
// half away from zero and clamped to [0, blockLength - 1]. Every offset is 0
// while the block length is 0 (before the first prepare).
inline std::uint64_t sampleOffsetInBlock(MillisecondsTime time, MillisecondsTime blockStart, double sampleRate,
                                         std::uint64_t blockLength) noexcept
{
    double offset = roundHalfAway((time - blockStart) * sampleRate * 0.001);
    if (!(offset == offset))
        return 0;
    if (offset >= static_cast<double>(blockLength))
        offset = static_cast<double>(blockLength) - 1.0;
    if (offset < 0)
        offset = 0;
    return static_cast<std::uint64_t>(offset);
}

// out[i] = a[i] + b[i]; out may alias a or b.
inline void signal_add(const SampleValue* a, const SampleValue* b, SampleValue* out, std::uint64_t n) noexcept
{
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = a[i] + b[i];
}

// Two per-block scratch signals of a generated class. Buffers only grow; a
// smaller block size lowers the held maximum, so a later larger one zeroes
// from that lower mark.
struct ScratchSignals {
    std::vector<SampleValue> first;
    std::vector<SampleValue> second;
    std::uint64_t maxBlockSize = 0;
    bool allocated = false;
    std::uint64_t currentBlockLength = 0;
    double sampleRate = 0;
    double invSampleRate = 0;

    void prepare(double rate, std::uint64_t n)
    {
        if (n > maxBlockSize) {
            growZeroingFrom(first, maxBlockSize, n);
            growZeroingFrom(second, maxBlockSize, n);
            allocated = true;
        } else if (!allocated) {
            first.resize(n);
            second.resize(n);
            allocated = true;
        }
        if (rate != sampleRate || std::isnan(rate) || std::isnan(sampleRate) || n != maxBlockSize) {
            currentBlockLength = n;
            maxBlockSize = n;
            sampleRate = rate;
            invSampleRate = 1.0 / rate;
        }
    }

private:
    static void growZeroingFrom(std::vector<SampleValue>& buffer, std::uint64_t from, std::uint64_t n)
    {
        if (buffer.size() < n)
            buffer.resize(n);
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(from, n)),
                  buffer.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
    }
};

// Member record of the list stores: two lists and a scratch list. A copy
// takes the two lists; its scratch list starts empty.
struct ListPair {
    list first;
    list second;
    list scratch;

    ListPair() = default;
    ListPair(const ListPair& other) : first(), second(), scratch()
    {
        first = other.first;
        second = other.second;
    }
    ListPair& operator=(const ListPair& other)
    {
        first = other.first;
        second = other.second;
        return *this;
    }
};

// The sample rate every generated patcher assumes until its first prepare.
inline constexpr double kDefaultSampleRate = 44100.0;

// The time every generated class keeps: the time of the event being handled
// and its sample position in the current block.
struct PatcherClock {
    MillisecondsTime patcherTime = 0;
    std::uint64_t sampleOffset = 0;
    double sampleRate = 0;
    std::uint64_t currentBlockLength = 0;

    void advanceTime(MillisecondsTime time, MillisecondsTime blockStart) noexcept
    {
        patcherTime = time;
        sampleOffset = sampleOffsetInBlock(time, blockStart, sampleRate, currentBlockLength);
    }
};

// Base of the generated patcher classes: the shared default bodies of a class
// without parameters of its own, and the time update every entry runs first.
class GeneratedPatcherBase : public PatcherInterfaceImpl {
public:
    ParameterIndex getNumParameters() const override { return 0; }
    ConstCharPointer getParameterName(ParameterIndex) const override { return "bogus"; }
    ConstCharPointer getParameterId(ParameterIndex) const override { return "bogus"; }
    void getParameterInfo(ParameterIndex, ParameterInfoRecord*) const override {}
    ParameterValue getParameterValue(ParameterIndex) override { return 0.0; }
    void setParameterValue(ParameterIndex, ParameterValue, MillisecondsTime time) override { advanceTime(time); }
    ParameterValue convertToNormalizedParameterValue(ParameterIndex, ParameterValue value) const override
    {
        return value;
    }
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex, ParameterValue normalised) const override
    {
        return std::clamp(normalised, 0.0, 1.0);
    }
    ParameterValue constrainParameterValue(ParameterIndex, ParameterValue value) const override { return value; }

    void onOutletEvent(EngineLink* sender, OutletIndex index, ParameterValue value, MillisecondsTime time) override
    {
        advanceTime(time);
        sendOutletNow(sender, index, value);
    }
    void sendOutletNow(EngineLink*, OutletIndex, ParameterValue) override {}

    MillisecondsTime currentPatcherTime() const override { return clock_.patcherTime; }
    Index maxBlockSize() const override { return maxBlockSize_; }
    double currentSampleRate() const override { return clock_.sampleRate; }
    bool needsFixedBlockSize() const override { return false; }

    // The parent patcher of a subpatcher, or none.
    PatcherInterface* patcherLink() const noexcept { return dynamic_cast<PatcherInterface*>(patcherLink_); }

    // Brings patch time and sample offset up to `time`, relative to the start
    // of the engine's current block.
    void advanceTime(MillisecondsTime time) noexcept
    {
        const MillisecondsTime blockStart = engineLink_ != nullptr ? engineLink_->getCurrentTime() : 0.0;
        clock_.advanceTime(time, blockStart);
    }

    const PatcherClock& patcherClock() const noexcept { return clock_; }

protected:
    // Records the rate and block size; `process` sets the length of each block.
    void setTiming(double sampleRate, std::uint64_t maxBlockSize) noexcept
    {
        clock_.sampleRate = sampleRate;
        clock_.currentBlockLength = maxBlockSize;
        maxBlockSize_ = maxBlockSize;
    }
    void setCurrentBlockLength(std::uint64_t length) noexcept { clock_.currentBlockLength = length; }

    // The one way a generated class sets up the objects that depend on the
    // rate or the block size. `done` stands for one group of objects: the
    // group is due when it has not been set up yet or when `forced` (a new
    // rate or block size, or a forced prepare). When it is due, each step
    // runs in the order given:
    // - a kernel (anything with `prepare(sampleRate, maxBlock)`) is prepared
    //   at the class's current rate and largest block, which sizes it and
    //   clears everything it holds;
    // - a range of kernels is prepared element by element;
    // - anything callable without arguments is called: the set-up of an
    //   object part of whose state outlives a set-up, written where the
    //   class says which part and why (a kernel's narrower operation named
    //   for what it does, such as `resizeLines`).
    // Returns whether the group was due. Runs where the class is prepared
    // (the message thread); kernels may allocate.
    template <typename... Steps>
    bool prepareWhenDue(bool& done, bool forced, Steps&&... steps)
    {
        if (done && !forced)
            return false;
        done = true;
        (runSetUpStep(steps), ...);
        return true;
    }

    PatcherClock clock_;
    std::uint64_t maxBlockSize_ = 0;

private:
    template <typename Step>
    void runSetUpStep(Step& step)
    {
        if constexpr (std::is_invocable_v<Step&>) {
            step();
        } else if constexpr (requires { step.prepare(1.0, Index{1}); }) {
            step.prepare(clock_.sampleRate, maxBlockSize_);
        } else {
            for (auto& each : step)
                runSetUpStep(each);
        }
    }
};

} // namespace PRT
