#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace QV {

// Sends frames (FrameChannel.h) to a stream socket from a thread of its own,
// so that the caller never waits for the program at the other end: a program
// that stops reading fills a bounded queue, after which frames are dropped.
// Plain C++, no JUCE.
//
// `post` may be called from any one thread at a time (the message thread),
// never from the audio thread (it allocates and takes a lock). The writer does
// not own the socket; its destructor shuts the socket's sending side, which
// ends a write in progress, and drops the frames still queued.
class FrameWriter
{
public:
    struct Limits
    {
        std::size_t maxQueuedBytes = 64u * 1024u * 1024u;
        std::size_t maxQueuedFrames = 4096;
    };

    enum class Posted {
        queued,
        queueFull, // dropped: the queue would exceed its limits
        tooLarge,  // dropped: a part is larger than the frame maximums
        closed,    // dropped: the socket failed or was closed
    };

    explicit FrameWriter(int socketFd) : FrameWriter(socketFd, Limits{}) {}
    FrameWriter(int fd, Limits limits);
    ~FrameWriter();

    // Queues one frame and returns at once.
    Posted post(const std::string& header, const void* body = nullptr, std::size_t bodySize = 0);

private:
    void run();

    const int fd;
    const Limits limits;
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by mutex.
    std::deque<std::string> queue;
    std::size_t queuedBytes = 0;
    bool stopping = false;
    bool failed = false;
    std::thread thread;
};

} // namespace QV
