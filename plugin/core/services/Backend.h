#pragma once

#include "plugin/core/services/HttpTransport.h"
#include "plugin/core/services/WebRequests.h"
#include "plugin/core/services/WebServiceSettings.h"

#include <functional>
#include <memory>
#include <string>

namespace QV {

// The processor's side that receives the update check's reply.
class Frontend
{
public:
    // Message thread: the reply of an update check answered with status 200.
    virtual void handleUpdateCheckResult(const std::string& reply) = 0;

protected:
    ~Frontend() = default;
};

// The web-service client of one processor: the usage event and the update
// check, each request on its own background thread.
//
// Lifetime: the threads share a state with the Backend, never the Backend
// itself. A reply reaches the Frontend only through a call posted to the
// message thread, which checks that the Backend still exists first. Requests
// without an answer are not logged, except when the secure connection was
// refused (an untrusted or misnamed certificate): that reason is logged. The
// destructor stops delivery and cancels the update checks in flight (their
// replies could go nowhere); it gives a usage event still in flight
// Services::shutdownGraceMs to finish, so that an instance a host makes and
// drops at once still reports its load, then cancels it too (the transport
// returns within a poll slice) and waits for the threads for at most
// Services::shutdownWaitMs. A thread still blocked after that (name
// resolution cannot be interrupted) is detached and touches only the shared
// state it holds.
class Backend
{
public:
    using MessagePoster = std::function<void(std::function<void()>)>;

    struct Services
    {
        WebServiceSettings settings;
        SystemDescription system;
        std::shared_ptr<HttpTransport> transport;
        MessagePoster postToMessageThread; // runs a call later on the message thread
        ErrorLog log;                      // error rows; called from any thread
        int timeoutMs = webRequestTimeoutMs;
        int shutdownGraceMs = 200;
        int shutdownWaitMs = 1000;
    };

    // A page that asks again and again does not get more than this many
    // update checks running at once; further asks are dropped.
    static constexpr int maxUpdateChecksInFlight = 4;

    Backend(Frontend& frontend, Services services);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // Message thread. Completes params, builds the usage event and sends it
    // on its own thread; returns at once. Nothing is sent without a collector
    // address; an address whose scheme the transport does not support, an
    // empty API secret or unusable identifiers are refused with one logged
    // reason each call (a processor calls it once).
    // The reply is ignored.
    void sendStat(const std::string& measurementId, const std::string& apiSecret, StatParams params);

    // Message thread. Starts one update check on its own thread and returns
    // at once; a status-200 reply is later handed to the Frontend on the
    // message thread, anything else hands nothing. Without a usable update
    // address nothing happens.
    void checkForUpdate();

    // Requests whose threads have not finished yet.
    int requestsInFlight() const;

private:
    struct Shared;
    void launch(HttpRequest request, bool deliverReply);

    std::shared_ptr<Shared> shared;
    WebServiceSettings settings;
    SystemDescription system;
    int timeoutMs;
    int shutdownGrace;
    int shutdownWait;
    bool updateCheckUsable = false;
};

} // namespace QV
