#pragma once

// Test access to a delay line's storage and positions.
#include "patch/delay/DelayLine.h"
#include "runtime/TestPeer.h"

#include <cstdint>

template <>
struct PRT::TestPeer<VRB::DelayLine> {
    using C = VRB::DelayLine;
    // The line's view of its data reference (storage, frame and channel counts).
    static const PRT::DataViewRef& view(const C& c) { return c.view_; }
    static std::uint64_t maxDelay(const C& c) { return c.ring_.maxDelay; }
    static std::int64_t wrap(const C& c) { return c.ring_.wrap; }
    static std::int64_t writeIndex(const C& c) { return c.ring_.writeIndex; }
    static std::int64_t lastWriteIndex(const C& c) { return c.ring_.lastWriteIndex; }
};

namespace testsupport {
using DelayLinePeer = PRT::TestPeer<VRB::DelayLine>;
} // namespace testsupport
