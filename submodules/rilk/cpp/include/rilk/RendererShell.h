#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <string>

#include "rilk/Binauralizer.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

namespace VRB {

// The generated shell of the binaural renderer: six signals in and out and
// the position box "RILK/message_obj-15" of six (azimuth, elevation) pairs.
class PRTSubpatcher_700 : public PRT::GeneratedSubpatcher {
public:
    PRTSubpatcher_700() noexcept : GeneratedSubpatcher(kShape) {}
    void setUpObjects() override
    {
        static const PRT::list initial{-11, -3, 11, -3, -20, 0, 20, 0, -30, 5, 30, 5};
        positionBox_.content.reserve(16); // six pairs and room to spare: the collector's writes reuse it
        positionBox_.content = initial;
    }
    // The position collector's write into "RILK/message_obj-15".
    void setPositionBox(const PRT::list& values) { positionBox_.content = values; }

protected:
    const PRT::list& positionBox() const noexcept { return positionBox_.content; }

    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override
    {
        positionBox_.onNumber(tag, objectId, value);
    }
    void handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values) override
    {
        positionBox_.onList(tag, objectId, values);
    }

private:
    template <typename>
    friend struct PRT::TestPeer;

    static constexpr const char* kTags[] = {"listout", "listin", "RILK/message_obj-15"};
    static constexpr PRT::SubpatcherShape kShape{.inputChannels = 6, .outputChannels = 6, .tags = kTags};

    PRT::ListInBox positionBox_{"RILK/message_obj-15"};
};

// The renderer "RILK" on its generated shell: the binaural engine renders
// the six inputs into output pairs 0/1 (sources 0-3) and 2/3 (sources 4-5)
// at the directions of the position box; outputs 4 and 5 stay silent.
//
// Threads: prepareToProcess runs on the preparing thread and loads the HRIR
// set of the sample rate (allocates); process runs on the audio thread and
// allocates nothing. At a rate without a set the outputs are silent.
class PRTSubpatcher_RILK : public PRTSubpatcher_700 {
public:
    // The engine renders at most six sources: pairs beyond the sixth in the
    // box have no input and would add nothing.
    static constexpr std::size_t kMaxSources = rilk::binauralizer::reservedSources;

    PRTSubpatcher_RILK() = default;

    // Prepares only the engine; the shell's own buffers are not used.
    void prepareToProcess(double sampleRate, PRT::Index maxBlockSize, bool) override
    {
        static const std::string templates[] = {"hrtf_music_hd_%i_bino"};
        engine_.prepare(sampleRate, static_cast<int>(maxBlockSize), templates);
        engineBlock_ = maxBlockSize;
    }

    // Renders one block of the prepared size. Any other n (outside the
    // processor's contract) writes n zeros to each output; no exception
    // leaves this call.
    void process(const PRT::SampleValue* const* inputs, PRT::Index numInputs, PRT::SampleValue* const* outputs,
                 PRT::Index numOutputs, PRT::Index n) override
    {
        setCurrentBlockLength(n);
        advanceTime(engineTime());
        if (outputs == nullptr)
            numOutputs = 0;
        if (inputs == nullptr)
            numInputs = 0;
        bool rendered = false;
        if (n == engineBlock_ && allPresent(inputs, numInputs) && allPresent(outputs, numOutputs)) {
            try {
                const PRT::list& box = positionBox();
                const std::size_t count = std::min<std::size_t>(box.size() / 2, kMaxSources);
                for (std::size_t i = 0; i < count; ++i) {
                    azimuths_[i] = static_cast<float>(box[2 * i]);
                    elevations_[i] = static_cast<float>(box[2 * i + 1]);
                    groups_[i] = static_cast<float>(i / 4);
                }
                engine_.setsources(std::span(azimuths_.data(), count), std::span(elevations_.data(), count), {},
                                   std::span(groups_.data(), count));
                engine_.process(inputs, numInputs, outputs, numOutputs);
                rendered = true;
            } catch (const std::exception&) {
                rendered = false;
            }
        }
        if (!rendered)
            for (PRT::Index c = 0; c < numOutputs; ++c)
                if (outputs[c] != nullptr)
                    std::fill_n(outputs[c], n, 0.0);
        clock_.sampleOffset = 0;
    }

private:
    template <typename>
    friend struct PRT::TestPeer;

    template <typename Signal>
    static bool allPresent(const Signal* signals, PRT::Index count) noexcept
    {
        return std::all_of(signals, signals + count, [](const Signal s) { return s != nullptr; });
    }

    rilk::binauralizer engine_;
    PRT::Index engineBlock_ = 0;
    std::array<float, kMaxSources> azimuths_{};
    std::array<float, kMaxSources> elevations_{};
    std::array<float, kMaxSources> groups_{};
};

} // namespace VRB
