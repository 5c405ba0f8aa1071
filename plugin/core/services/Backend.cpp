/*
 * Turns usage events and update checks into HTTP requests and runs each on a thread of its own.
 * Both entry points check their settings on the calling thread, build the request and pass it to
 * launch, which enters a worker in a shared list and starts its thread. The thread performs the
 * request, posts a wanted reply and marks its worker finished as its last step. Finished threads
 * are joined by the next launch or by the destructor. One mutex guards the worker list, a separate
 * one the pointer through which replies are delivered.
 */
#include "plugin/core/services/Backend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace QV {

// Owned jointly by the Backend, the request threads and the posted replies, so a detached thread
// still finds its worker entry, transport and log after the Backend is gone.
struct Backend::Shared
{
    // Delivery: cleared by the destructor, checked by every posted reply.
    std::mutex deliveryMutex;
    Frontend* frontend = nullptr;

    std::shared_ptr<HttpTransport> transport;
    MessagePoster post;
    ErrorLog log;

    // A running thread keeps a pointer to its entry, so entries must not move: a std::list leaves
    // the others in place when one is added or erased. `finished` is accessed under workersMutex;
    // `cancelled` is atomic because the transport reads it without that lock.
    struct Worker
    {
        std::thread thread;
        bool finished = false;
        bool updateCheck = false;
        std::atomic<bool> cancelled{false};
    };
    mutable std::mutex workersMutex;
    std::condition_variable workersChanged;
    std::list<Worker> workers;

    void logError(const std::string& message) const
    {
        if (log)
            log(message);
    }
};

namespace {

// A refusal names the service and the scheme, never the address or its query.
bool transportReaches(const HttpTransport* transport, const std::string& address)
{
    return transport != nullptr && transport->supportsScheme(addressScheme(address));
}

} // namespace

Backend::Backend(Frontend& frontend, Services services)
    : shared(std::make_shared<Shared>()), settings(std::move(services.settings)), system(std::move(services.system)),
      timeoutMs(services.timeoutMs)
{
    shared->frontend = &frontend;
    shared->transport = std::move(services.transport);
    shared->post = std::move(services.postToMessageThread);
    shared->log = std::move(services.log);
    shutdownGrace = services.shutdownGraceMs;
    shutdownWait = services.shutdownWaitMs;

    // The checks read the member, since services.settings has been moved from. The first one that
    // fails decides the logged reason; an empty address turns the check off silently.
    const auto& address = settings.updateAddress;
    if (address.empty())
        updateCheckUsable = false;
    else if (!isAcceptableServiceAddress(address))
        shared->logError("update check off: the update address is not a usable http or https address");
    else if (!transportReaches(shared->transport.get(), address))
        shared->logError("update check off: the update address needs " + addressScheme(address) +
                         ", which the network transport does not support");
    else if (!isAcceptableServiceIdentifier(settings.productId))
        shared->logError("update check off: the product identifier has unusable characters");
    else if (!shared->post)
        shared->logError("update check off: no message thread to hand replies to");
    else
        updateCheckUsable = true;
}

Backend::~Backend()
{
    {
        // Once this block is left, a reply still queued on the message thread finds a null pointer
        // and does nothing.
        std::lock_guard<std::mutex> lock(shared->deliveryMutex);
        shared->frontend = nullptr;
    }

    std::unique_lock<std::mutex> lock(shared->workersMutex);
    const auto allFinished = [this] {
        for (const auto& worker : shared->workers)
            if (!worker.finished)
                return false;
        return true;
    };
    for (auto& worker : shared->workers)
        if (worker.updateCheck)
            worker.cancelled.store(true, std::memory_order_release);
    // Waiting releases workersMutex, which the threads need to mark themselves finished. With no
    // workers the condition holds at once; with the default times both waits together last at most
    // about 1200 ms.
    shared->workersChanged.wait_for(lock, std::chrono::milliseconds(shutdownGrace), allFinished);
    for (auto& worker : shared->workers)
        worker.cancelled.store(true, std::memory_order_release);
    shared->workersChanged.wait_for(lock, std::chrono::milliseconds(shutdownWait), allFinished);
    int detached = 0;
    for (auto& worker : shared->workers) {
        // Joining under the lock cannot deadlock: `finished` is set with the mutex held, so a
        // thread seen as finished here no longer needs it.
        if (worker.finished)
            worker.thread.join();
        else {
            // Destroying a std::thread that is neither joined nor detached would end the process.
            worker.thread.detach();
            ++detached;
        }
    }
    lock.unlock();
    if (detached > 0)
        shared->logError(std::to_string(detached) + " web request thread(s) still blocked at shutdown were detached");
}

int Backend::requestsInFlight() const
{
    std::lock_guard<std::mutex> lock(shared->workersMutex);
    int count = 0;
    for (const auto& worker : shared->workers)
        count += worker.finished ? 0 : 1;
    return count;
}

void Backend::sendStat(const std::string& measurementId, const std::string& apiSecret, StatParams params)
{
    const auto& address = settings.collectorAddress;
    if (address.empty())
        return;
    if (!isAcceptableServiceAddress(address)) {
        shared->logError("usage event not sent: the collector address is not a usable http or https address");
        return;
    }
    // This also rules out a null transport, which the request thread would dereference.
    if (!transportReaches(shared->transport.get(), address)) {
        shared->logError("usage event not sent: the collector address needs " + addressScheme(address) +
                         ", which the network transport does not support");
        return;
    }
    if (apiSecret.empty()) {
        shared->logError("usage event not sent: no API secret (give one to the build as VRB_ANALYTICS_API_SECRET, "
                         "in the settings file as \"api_secret\" or in the environment as " +
                         std::string(apiSecretVariable) + ")");
        return;
    }
    if (!isAcceptableServiceIdentifier(measurementId) || !isAcceptableServiceIdentifier(apiSecret)) {
        shared->logError("usage event not sent: the measurement identifier or the API secret has unusable characters");
        return;
    }
    completeStatParams(params, system);
    auto request = makeUsageEventRequest(address, measurementId, apiSecret,
                                         makeUsageEventBody(system.deviceId.get(), writeParamsText(params)));
    request.timeoutMs = timeoutMs;
    launch(std::move(request), false);
}

void Backend::checkForUpdate()
{
    if (!updateCheckUsable)
        return;
    {
        // The lock covers the count alone and must be released before launch, which takes the same
        // non-recursive mutex. With four checks running a fifth is dropped; usage events do not
        // count.
        std::lock_guard<std::mutex> lock(shared->workersMutex);
        int running = 0;
        for (const auto& worker : shared->workers)
            running += (worker.updateCheck && !worker.finished) ? 1 : 0;
        if (running >= maxUpdateChecksInFlight) {
            shared->logError("update check dropped: " + std::to_string(running) + " are still waiting for an answer");
            return;
        }
    }
    auto request = makeUpdateCheckRequest(settings.updateAddress, settings.productId);
    request.timeoutMs = timeoutMs;
    launch(std::move(request), true);
}

// Holds workersMutex to the end, so even a very fast request cannot mark itself finished before
// its thread handle is stored in the entry.
void Backend::launch(HttpRequest request, bool deliverReply)
{
    std::lock_guard<std::mutex> lock(shared->workersMutex);

    // Threads that have finished are joined here, so they never pile up.
    for (auto it = shared->workers.begin(); it != shared->workers.end();) {
        if (it->finished) {
            it->thread.join();
            it = shared->workers.erase(it);
        } else
            ++it;
    }

    auto& worker = shared->workers.emplace_back();
    worker.updateCheck = deliverReply;
    auto* self = &worker;
    worker.thread = std::thread([state = shared, request = std::move(request), deliverReply, self]() mutable {
        auto response = state->transport->perform(request, self->cancelled);
        if (response.secureConnectionRefused && !self->cancelled.load(std::memory_order_acquire))
            state->logError(std::string(deliverReply ? "update check" : "usage event") + ": no answer, " +
                            response.failure);
        // Cancellation is read again because it may arrive after the transport has returned. If it
        // comes later still, the null check in the posted call stops the reply.
        if (deliverReply && response.status == 200 && !self->cancelled.load(std::memory_order_acquire)) {
            // A cut reply is still delivered, with the bytes that were kept.
            if (response.bodyCut)
                state->logError("update check: the reply was longer than " + std::to_string(request.maxBodyBytes) +
                                " bytes and was cut");
            state->post([state, reply = std::move(response.body)] {
                std::lock_guard<std::mutex> delivery(state->deliveryMutex);
                if (state->frontend != nullptr)
                    state->frontend->handleUpdateCheckResult(reply);
            });
        }
        // Setting the flag under the mutex keeps the destructor from missing the wake-up between
        // testing its condition and going to sleep. Once the lock is released, launch may erase
        // the entry, so `self` must not be used after this.
        std::lock_guard<std::mutex> done(state->workersMutex);
        self->finished = true;
        state->workersChanged.notify_all();
    });
}

} // namespace QV
