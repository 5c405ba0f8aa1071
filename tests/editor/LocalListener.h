#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A live TCP listener on 127.0.0.1, on a port the system picks, for tests
// that must show that a page never reaches the network. A thread of its own
// takes one connection at a time, records the request's first line as
// "METHOD /path" (or "(no request)" when none came within a second) and
// answers with an empty 200 response that any origin may read, then closes.
class LocalListener
{
public:
    LocalListener();
    ~LocalListener();

    int port() const { return boundPort; }
    // "http://127.0.0.1:<port>"
    std::string origin() const;
    // What was asked so far, in order of arrival; any thread.
    std::vector<std::string> requests() const;

    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

private:
    void serve();
    void answer(int connection);

    int listening = -1;
    int boundPort = 0;
    int wakePipe[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<std::string> seen;
    std::thread thread;
};

} // namespace testsupport
