#pragma once

#include "runtime/ParameterInterfaceAsync.h"
#include "runtime/TestPeer.h"

#include <cstdint>

namespace PRT {

// What tests see inside an asynchronous parameter interface.
template <typename Shadow>
struct TestPeer<ParameterInterfaceAsyncImpl<Shadow>> {
    using Impl = ParameterInterfaceAsyncImpl<Shadow>;

    // The implementation behind a handle made with type 0 or 1.
    static Impl& of(ParameterEventInterface& handle)
    {
        return dynamic_cast<Impl&>(static_cast<ParameterInterfaceAsync&>(handle).implementation());
    }

    // Turns that removals have spent waiting for a wake-up call in progress.
    static std::uint64_t removalWaitTurns(const Impl& impl) { return impl.removalWaitTurns_.load(); }

    // Whether nothing waits in either queue or in the pending notifications.
    // Takes an event out of a queue that is not empty, so only for checks at
    // the end of a test, while no block runs and nobody delivers.
    static bool nothingWaiting(Impl& impl)
    {
        for (const ParameterEvent& entry : impl.pending_)
            if (entry.parameterIndex != INVALID_INDEX)
                return false;
        EventVariant incoming;
        typename Impl::Outgoing outgoing;
        return !impl.incoming_->tryDequeue(incoming) && !impl.outgoing_->tryDequeue(outgoing);
    }
};

} // namespace PRT
