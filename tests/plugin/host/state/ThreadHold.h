#pragma once

// Holds one thread of this process where it stands, as a busy machine does
// when it gives that thread no core for a while: a signal sent to that
// thread alone runs a handler there that waits until the hold is released.
// One hold at a time in the process.

#include <sys/types.h>

namespace threadhold {

// The calling thread's id, as holds take it.
pid_t currentThread();

class Hold
{
public:
    // Holds the thread `tid`; false when the hold cannot be taken (no such
    // thread, or it did not stop within 10 s).
    explicit Hold(pid_t tid);
    // Releases the thread and waits until it has left the handler.
    ~Hold();

    bool holding() const { return taken; }

    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    bool sent = false;
    bool taken = false;
};

} // namespace threadhold
