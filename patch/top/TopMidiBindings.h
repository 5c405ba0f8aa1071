#pragma once

#include "runtime/TestPeer.h"
#include "runtime/Types.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace VRB {

// The top level's MIDI controller bindings: 17 control-change bindings to
// parameters, each on any channel (-1) unless set, with the last value and
// normalised value it received. Runs on the audio thread; allocates nothing.
class TopMidiBindings {
public:
    static constexpr std::size_t kCount = 17;

    struct Binding {
        PRT::ParameterIndex parameter;
        int controller;
        int channel = -1;
        double lastValue = 0;
        double factor = 0.007874015748;
        double lastNormalised = 0;
    };

    explicit TopMidiBindings(const std::array<Binding, kCount>& bindings) noexcept : bindings_(bindings) {}

    // Every binding back to any channel and no value received.
    void reset() noexcept
    {
        for (Binding& b : bindings_) {
            b.channel = -1;
            b.lastValue = 0;
            b.lastNormalised = 0;
        }
    }

    // A control change reaches every binding of its channel and controller,
    // in binding order: `set(parameter, normalised)` is called for each. Other
    // messages and messages shorter than three bytes are ignored.
    template <typename Set>
    void receive(const std::uint8_t* data, PRT::Index length, Set set)
    {
        if (data == nullptr || length < 3)
            return;
        const int status = data[0];
        if ((status >> 4) != 0xB)
            return;
        const int channel = (status & 0x0F) + 1;
        const int controller = data[1];
        const int value = data[2];
        for (Binding& b : bindings_) {
            if (b.channel != -1 && b.channel != channel)
                continue;
            if (b.controller != -1 && b.controller != controller)
                continue;
            b.lastValue = value;
            b.lastNormalised = value * b.factor;
            set(b.parameter, b.lastNormalised);
        }
    }

private:
    template <typename>
    friend struct PRT::TestPeer;

    std::array<Binding, kCount> bindings_;
};

} // namespace VRB
