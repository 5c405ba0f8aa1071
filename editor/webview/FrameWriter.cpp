/*
 * Passes encoded frames from the posting thread to one writer thread through a mutex-guarded
 * queue. post encodes before taking the lock and run writes with it released, so a slow socket
 * does not hold up a post. A failed write ends the thread, and later posts report closed.
 */
#include "editor/webview/FrameWriter.h"

#include "editor/webview/FrameChannel.h"

#include <utility>

#include <sys/socket.h>

namespace QV {

FrameWriter::FrameWriter(int socket, Limits l) : fd(socket), limits(l), thread([this] { run(); }) {}

FrameWriter::~FrameWriter()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    ::shutdown(fd, SHUT_WR);
    // The shutdown makes a send blocked on a full socket fail, so the join does not depend on the
    // peer reading.
    thread.join();
}

FrameWriter::Posted FrameWriter::post(const std::string& header, const void* body, std::size_t bodySize)
{
    std::string bytes = encodeFrame(header, body, bodySize);
    if (bytes.empty())
        return Posted::tooLarge;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (failed || stopping)
            return Posted::closed;
        // queuedBytes never exceeds its limit, so the subtraction cannot wrap: with 100 allowed
        // and 70 queued, 30 bytes fit and 31 do not.
        if (queue.size() >= limits.maxQueuedFrames || bytes.size() > limits.maxQueuedBytes - queuedBytes)
            return Posted::queueFull;
        queuedBytes += bytes.size();
        queue.push_back(std::move(bytes));
    }
    wake.notify_one();
    return Posted::queued;
}

void FrameWriter::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping)
            return;
        // The frame stays counted until it is written, so the queue's limits
        // hold for what waits in this thread too.
        const std::string& bytes = queue.front();
        // The reference stays valid unlocked: push_back on a deque moves no element, and only this
        // thread removes any.
        lock.unlock();
        const bool written = writeAllBytes(fd, bytes.data(), bytes.size());
        lock.lock();
        queuedBytes -= queue.front().size();
        queue.pop_front();
        if (!written) {
            failed = true;
            queue.clear();
            queuedBytes = 0;
            return;
        }
    }
}

} // namespace QV
