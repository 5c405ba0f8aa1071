#pragma once

#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>
#include <cstdint>
#include <span>

namespace VRB {

namespace tank_shapes {
inline constexpr PRT::SubpatcherShape kShuffle{.inputChannels = 8, .outputChannels = 14};
inline constexpr PRT::SubpatcherShape kPassThrough8{.inputChannels = 8, .outputChannels = 8};
inline constexpr PRT::SubpatcherShape kRoomMixer{.inputChannels = 4, .outputChannels = 3};
} // namespace tank_shapes

// A fan-out in which every output is a copy of one input, by a source table
// (output k copies input sources[k]). An output that is its own source is
// left as it is. Audio thread: no allocation.
class SignalCopy : public PRT::GeneratedSubpatcher {
public:
    SignalCopy(PRT::CheckedShape shape, std::span<const std::uint8_t> sources) noexcept
        : GeneratedSubpatcher(shape), sources_(sources)
    {}

    std::span<const std::uint8_t> sources() const noexcept { return sources_; }

protected:
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    std::span<const std::uint8_t> sources_;
};

// "Shuffle~": the eight tap sums of the tank onto the seven tap inputs of
// each comb bank (outputs 0..6 feed "CombL~", 7..13 "CombR~").
inline constexpr std::array<std::uint8_t, 14> kShuffleSources{0, 0, 2, 3, 5, 6, 7, 4, 4, 6, 7, 1, 2, 3};
inline constexpr std::array<std::uint8_t, 8> kPassThroughSources{0, 1, 2, 3, 4, 5, 6, 7};

struct PRTSubpatcher_636 : SignalCopy { // "Shuffle~"
    PRTSubpatcher_636() noexcept : SignalCopy(tank_shapes::kShuffle, kShuffleSources) {}
};
struct PRTSubpatcher_639 : SignalCopy { // "p_obj-290": the eight small-room outputs as they are
    PRTSubpatcher_639() noexcept : SignalCopy(tank_shapes::kPassThrough8, kPassThroughSources) {}
};

// "p_obj-287", "p_obj-288": room-coupling mixers. One control value sets the
// four input gains; the three outputs are 0.7 x g2 x in2, 0.7 x g0 x in0 +
// 0.7 x g1 x in1 and 0.7 x g3 x in3. The setters are called by the top level
// on the thread that applies parameters, never during `process`.
class RoomMixer : public PRT::GeneratedSubpatcher {
public:
    static constexpr double kFactor = 0.7;

    RoomMixer() noexcept : GeneratedSubpatcher(tank_shapes::kRoomMixer) {}

    void set_room1to2_number(double v) noexcept;
    // Keeps a copy of the list (may allocate) and takes its first element, 0 when empty.
    void set_room1to2_list(const PRT::list& values);

protected:
    void applyDefaults() override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    template <typename>
    friend struct PRT::TestPeer;

    std::array<double, 4> gains_{};
    double lastNumber_ = 0;
    PRT::list lastList_;
};

struct PRTSubpatcher_640 : RoomMixer {}; // "p_obj-287", couples gen_03 into the large loops
struct PRTSubpatcher_641 : RoomMixer {}; // "p_obj-288", couples gen_04 into the large loops

} // namespace VRB
