#pragma once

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
        positions_.reserve(16); // six pairs and room to spare: the collector's writes reuse it
        positions_ = initial;
    }
    // The position collector's write into "RILK/message_obj-15".
    void setPositionBox(const PRT::list& values) { positions_ = values; }

protected:
    void handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value) override
    {
        if (tag == PRT::tagHash("listin") && objectId == PRT::tagHash("RILK/message_obj-15"))
            positions_ = PRT::list{value};
    }
    void handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values) override
    {
        if (tag == PRT::tagHash("listin") && objectId == PRT::tagHash("RILK/message_obj-15"))
            positions_ = values;
    }

private:
    template <typename>
    friend struct PRT::TestPeer;

    static constexpr const char* kTags[] = {"listout", "listin", "RILK/message_obj-15"};
    static constexpr PRT::SubpatcherShape kShape{
        .inputChannels = 6, .outputChannels = 6, .tags = kTags, .silent = true};
    PRT::list positions_;
};

// The renderer "RILK" on its generated shell.
struct PRTSubpatcher_RILK : PRTSubpatcher_700 {};

} // namespace VRB
