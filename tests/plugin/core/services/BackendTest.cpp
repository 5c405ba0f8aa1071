/*
 * Tests the backend that sends usage events and update checks over HTTP on threads of its own,
 * mostly against a loopback server. An update reply goes from the request thread into a message
 * queue and reaches the frontend when the test calls runAll(), which plays the part of the message
 * thread. The fixture owns the queue, the log and the frontend, so they outlive every backend a
 * test creates. Many tests put the backend in an inner scope, because its destructor cancels or
 * waits for open requests and the checks after it need that to be over.
 */
#include "plugin/core/services/Backend.h"
#include "plugin/core/services/CurlHttpTransport.h"

#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/LoopbackTls.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <mutex>
#include <thread>

namespace backend_test {

namespace {

using testsupport::LoopbackHttpServer;
using testsupport::MessageQueue;
using testsupport::TempFolder;
using Framing = LoopbackHttpServer::Framing;

// TearDown() searches every log line for this text, so it must be distinctive enough not to turn
// up there by chance.
const char* const testSecret = "test-secret-K9";

// Keeps the replies in the order they are handed over. It needs no lock, since runAll() makes the
// calls on the test's own thread.
struct RecordingFrontend final : QV::Frontend
{
    void handleUpdateCheckResult(const std::string& reply) override { replies.push_back(reply); }
    std::vector<std::string> replies; // message thread only
};

// Collects log lines under a mutex, as a request thread may log while the test reads. The sink
// captures this object, so the object must outlive whoever holds the sink; all() returns a copy
// that can be read without the lock.
struct LogCapture
{
    std::mutex mutex;
    std::vector<std::string> lines;
    QV::ErrorLog sink()
    {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        };
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

// Every test checks at the end that no log line shows a secret.
class BackendTest : public ::testing::Test
{
protected:
    // Builds a complete set of services that a test can alter for its case. An empty address turns
    // that service off. The message and log callbacks refer to the fixture, so a backend made from
    // them must not outlive it.
    QV::Backend::Services services(const std::string& collector, const std::string& update)
    {
        QV::Backend::Services s;
        s.settings = QV::WebServiceSettings::defaults();
        s.settings.collectorAddress = collector;
        s.settings.updateAddress = update;
        s.settings.productId = "TestProduct";
        s.system = {"0123ABCD", "Test Host", "Linux"};
        s.transport = std::make_shared<QV::CurlHttpTransport>();
        // Called from request threads; the call is only queued here and runs when the test asks
        // for it.
        s.postToMessageThread = [this](std::function<void()> call) { messages.post(std::move(call)); };
        s.log = log.sink();
        s.timeoutMs = 5000;
        return s;
    }

    // Waits (a minute at most) until the backend's threads are done.
    static bool settle(const QV::Backend& backend)
    {
        // 12000 waits of 5 ms make up the minute. The check after the loop tells a backend that
        // has finished from a wait that ran out.
        for (int i = 0; i < 12000 && backend.requestsInFlight() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return backend.requestsInFlight() == 0;
    }

    // Runs after the test body has ended and its backends are destroyed, so lines logged during a
    // shutdown are searched too.
    void TearDown() override
    {
        for (const auto& line : log.all()) {
            EXPECT_EQ(line.find(testSecret), std::string::npos) << line;
            // An empty secret has to be skipped: searching for an empty string finds it at
            // position 0 of any line, and every line would fail.
            if (const auto builtIn = QV::WebServiceSettings::defaults().apiSecret; !builtIn.empty()) {
                EXPECT_EQ(line.find(builtIn), std::string::npos) << line;
            }
        }
    }

    MessageQueue messages;
    LogCapture log;
    RecordingFrontend frontend;
};

TEST_F(BackendTest, UsageEventIsOneExactPost)
{
    LoopbackHttpServer server;
    {
        // The slash at the end of the address must not be doubled: the request line expected below
        // has a single one before mp/collect.
        QV::Backend backend(frontend, services(server.address() + "/", ""));
        backend.sendStat("G-TEST1", testSecret, {{"qv_type", "load"}});
        ASSERT_TRUE(server.waitForRequests(1));
        // The server having the request does not mean the backend has dealt with the reply.
        // Settling first gives an unwanted log line or posted call time to show up in the checks
        // below.
        EXPECT_TRUE(settle(backend));
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string body =
        "{\"client_id\":\"0123ABCD\",\"non_personalized_ads\":\"false\",\"events\":[{\"name\":\"qv_vst_event\","
        "\"params\": {\"qv_type\": \"load\", \"engagement_time_msec\": \"1\", \"qv_product_name\": "
        "\"Vellumor Reverb Lite\", \"qv_product_version\": \"1.0.4.0\", \"qv_host_name\": \"Test Host\", "
        "\"qv_os_name\": \"Linux\", \"qv_os_arch\": \"x64\", \"qv_user_type\": \"user\"}}]}";
    EXPECT_EQ(requests[0].head, "POST /mp/collect?measurement_id=G-TEST1&api_secret=" + std::string(testSecret) +
                                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                    "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n");
    EXPECT_EQ(requests[0].body, body);
    // Secret and measurement id belong in the query, as the request line above shows, and must not
    // be repeated in the body.
    EXPECT_EQ(requests[0].body.find(testSecret), std::string::npos);
    EXPECT_EQ(requests[0].body.find("G-TEST1"), std::string::npos);
    // The reply is ignored: nothing goes to the message thread.
    EXPECT_EQ(messages.size(), 0u);
    EXPECT_TRUE(log.all().empty());
}

TEST_F(BackendTest, TwoBackendsSendTwoLoadEvents)
{
    LoopbackHttpServer server;
    for (int i = 0; i < 2; ++i) {
        QV::Backend backend(frontend, services(server.address(), ""));
        backend.sendStat("G-TEST1", testSecret, {{"qv_type", "load"}});
        // The server is shared, so the count runs on: 1 after the first backend, 2 after the
        // second. Waiting inside the loop makes sure the event has arrived before its backend is
        // destroyed.
        ASSERT_TRUE(server.waitForRequests(static_cast<std::size_t>(i + 1)));
    }
    for (const auto& request : server.requests())
        EXPECT_NE(request.body.find("\"qv_type\": \"load\""), std::string::npos);
}

TEST_F(BackendTest, UpdateCheckIsOneExactGetAndItsOkReplyReachesTheFrontendOnTheMessageThread)
{
    LoopbackHttpServer server;
    server.setDefaultReply({200, R"({"status":"success","data":{"version":"1.0.5"}})", {}, Framing::length, false});
    // An address with a path keeps it: the script name is appended, giving /svc/versioncheck.php.
    QV::Backend backend(frontend, services("", server.address() + "/svc"));
    backend.checkForUpdate();
    ASSERT_TRUE(messages.waitForCalls(1));
    EXPECT_TRUE(frontend.replies.empty()); // not before the message thread runs it
    messages.runAll();
    ASSERT_EQ(frontend.replies.size(), 1u);
    EXPECT_EQ(frontend.replies[0], R"({"status":"success","data":{"version":"1.0.5"}})");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head, "GET /svc/versioncheck.php?p=TestProduct&v=1.0.4.0 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(server.port()) +
                                    "\r\nContent-Type: application/json\r\nX-From-Service: QV-TestProductVersion\r\n"
                                    "Connection: close\r\n");
    EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(BackendTest, OnlyStatus200HandsABody)
{
    struct Case
    {
        int status;
        std::string body;
        bool delivered;
    };
    // An empty body with status 200 is still a reply and is handed over as an empty string. Other
    // success codes such as 201 and 204 hand over nothing, just like 404 and 500.
    const Case cases[] = {{200, "ok", true},     {200, "", true},  {404, "not found", false},
                          {500, "error", false}, {204, "", false}, {201, "created", false}};
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        server.setDefaultReply({c.status, c.body, {}, Framing::length, false});
        // A frontend for each case keeps the replies of earlier cases out of its check.
        RecordingFrontend own;
        QV::Backend backend(own, services("", server.address()));
        backend.checkForUpdate();
        ASSERT_TRUE(server.waitForRequests(1));
        // A reply must be queued before its request stops counting as in flight. Once settled,
        // runAll() therefore sees whatever was posted, and an empty result is final without a
        // fixed sleep.
        ASSERT_TRUE(settle(backend));
        messages.runAll();
        if (c.delivered)
            EXPECT_EQ(own.replies, std::vector<std::string>{c.body}) << c.status;
        else
            EXPECT_TRUE(own.replies.empty()) << c.status;
    }
}

TEST_F(BackendTest, ATimedOutUpdateCheckHandsNothing)
{
    LoopbackHttpServer server;
    // The last field makes the server hold the reply back, so the request can end only through the
    // 100 ms limit set below.
    server.setDefaultReply({200, "late", {}, Framing::length, true});
    auto s = services("", server.address());
    s.timeoutMs = 100;
    QV::Backend backend(frontend, std::move(s));
    backend.checkForUpdate();
    ASSERT_TRUE(settle(backend));
    messages.runAll();
    EXPECT_TRUE(frontend.replies.empty());
}

TEST_F(BackendTest, AnOversizedReplyIsCutAndSaysSo)
{
    LoopbackHttpServer server;
    // The body is 5000 bytes over the limit and is ended by closing the connection, so no length
    // announces its size beforehand.
    server.setDefaultReply({200, std::string(QV::maxUpdateReplyBytes + 5000, 'r'), {}, Framing::close, false});
    QV::Backend backend(frontend, services("", server.address()));
    backend.checkForUpdate();
    ASSERT_TRUE(messages.waitForCalls(1));
    messages.runAll();
    ASSERT_EQ(frontend.replies.size(), 1u);
    // The cut reply is still delivered, as exactly the first maxUpdateReplyBytes bytes, and the
    // one log line is what tells that the rest is gone.
    EXPECT_EQ(frontend.replies[0], std::string(QV::maxUpdateReplyBytes, 'r'));
    const auto lines = log.all();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("cut"), std::string::npos);
}

TEST_F(BackendTest, TwoQuickChecksMakeTwoRequestsAndHandBothReplies)
{
    LoopbackHttpServer server;
    // Each request uses up one queued reply, so two different bodies prove that the second check
    // neither replaced the first nor shared its answer.
    server.queueReply({200, "first", {}, Framing::length, false});
    server.queueReply({200, "second", {}, Framing::length, false});
    QV::Backend backend(frontend, services("", server.address()));
    backend.checkForUpdate();
    backend.checkForUpdate();
    ASSERT_TRUE(messages.waitForCalls(2));
    messages.runAll();
    EXPECT_EQ(server.requests().size(), 2u);
    ASSERT_EQ(frontend.replies.size(), 2u);
    // Each check runs on its own thread, so either reply may be posted first.
    auto replies = frontend.replies;
    std::sort(replies.begin(), replies.end());
    EXPECT_EQ(replies, (std::vector<std::string>{"first", "second"}));
}

TEST_F(BackendTest, DestroyingTheBackendWhileAReplyIsPendingIsClean)
{
    LoopbackHttpServer server;
    server.setDefaultReply({200, "never", {}, Framing::length, true});
    {
        auto s = services(server.address(), server.address());
        s.timeoutMs = 20000; // only the destruction can end these requests
        QV::Backend backend(frontend, std::move(s));
        backend.sendStat("G-TEST1", testSecret, {{"qv_type", "load"}});
        backend.checkForUpdate();
        ASSERT_TRUE(server.waitUntilHolding());
        // Both replies are held and the timeout is 20 s, so neither request can have finished by
        // now and the count is exact.
        EXPECT_EQ(backend.requestsInFlight(), 2);
    } // cancels both and joins their threads
    messages.runAll();
    EXPECT_TRUE(frontend.replies.empty());
    EXPECT_TRUE(log.all().empty()); // nothing had to be detached
}

TEST_F(BackendTest, AUsageEventStillInFlightAtDestructionGetsItsGraceToFinish)
{
    LoopbackHttpServer server;
    {
        auto s = services(server.address(), "");
        // The grace is an upper limit on how long the destructor waits for a usage event. Nothing
        // waits for the server before the scope ends, so without the grace the event could be
        // cancelled before it arrives.
        s.shutdownGraceMs = 5000;
        QV::Backend backend(frontend, std::move(s));
        backend.sendStat("G-TEST1", testSecret, {{"qv_type", "load"}});
    } // returns as soon as the event is through
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(BackendTest, AReplyQueuedForTheMessageThreadIsDroppedAfterDestruction)
{
    LoopbackHttpServer server;
    server.setDefaultReply({200, "too late", {}, Framing::length, false});
    {
        QV::Backend backend(frontend, services("", server.address()));
        backend.checkForUpdate();
        // The reply has to be in the queue before the backend goes. Without this wait the
        // destructor could cancel the request first, and the case of a queued reply would not be
        // tested.
        ASSERT_TRUE(messages.waitForCalls(1));
    }
    messages.runAll(); // the Backend is gone: the call finds nobody to hand to
    EXPECT_TRUE(frontend.replies.empty());
}

TEST_F(BackendTest, AThreadStillBlockedAtShutdownIsDetachedSafely)
{
    // A transport that ignores cancellation until the test lets it go. Each
    // wait below is a minute at most: one that ends early on a loaded
    // machine would change what the case sees (a request done before the
    // shutdown), and only a fault runs a minute out.
    struct StuckTransport final : QV::HttpTransport
    {
        // The request thread sets entered and the test sets letGo, each while the other may be
        // reading it, so both are atomic.
        std::atomic<bool> entered{false};
        std::atomic<bool> letGo{false};
        bool supportsScheme(std::string_view) const override { return true; }
        QV::HttpResponse perform(const QV::HttpRequest&, const std::atomic<bool>&) override
        {
            entered.store(true);
            for (int i = 0; i < 60000 && !letGo.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The late answer is a complete 200 reply that would normally be delivered, so the
            // cancellation is what has to keep it from the frontend.
            QV::HttpResponse response;
            response.status = 200;
            response.body = "after shutdown";
            return response;
        }
    };
    auto transport = std::make_shared<StuckTransport>();
    {
        // No connection is made to this address, as the transport below answers by itself. It only
        // has to be present for the check to be started.
        auto s = services("", "http://127.0.0.1:1");
        s.transport = transport;
        // The destructor gives the blocked thread 20 ms, then detaches it and logs that.
        s.shutdownWaitMs = 20;
        QV::Backend backend(frontend, std::move(s));
        backend.checkForUpdate();
        // The thread must be inside perform() before the backend is destroyed. If it were
        // cancelled earlier, it could end in time and there would be nothing to detach.
        for (int i = 0; i < 60000 && !transport->entered.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto lines = log.all();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("detached"), std::string::npos);
    transport->letGo.store(true);
    // The detached thread ends on its own; it posts nothing once cancelled.
    for (int i = 0; i < 60000 && transport.use_count() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The detached thread shares ownership of the transport, which keeps the object alive while
    // perform() runs. A count of 1 shows that the thread has let go of it, so a reply it posted
    // would be in the queue by now.
    EXPECT_EQ(transport.use_count(), 1);
    messages.runAll();
    EXPECT_TRUE(frontend.replies.empty());
}

TEST_F(BackendTest, WithNothingConfiguredNoConnectionIsAttempted)
{
    LoopbackHttpServer server;
    {
        QV::Backend backend(frontend, services("", ""));
        backend.sendStat("G-TEST1", testSecret, {{"qv_type", "load"}});
        backend.checkForUpdate();
        EXPECT_EQ(backend.requestsInFlight(), 0); // no thread was even started
    }
    // A connection that must not happen cannot be waited for, so one started by mistake gets 50 ms
    // to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(messages.size(), 0u);
    EXPECT_TRUE(log.all().empty());
}

TEST_F(BackendTest, HttpsAddressesAreRefusedWithALoggedReasonWhenTheTransportLacksTls)
{
    // A transport that reaches plain http only; it must never be asked.
    struct PlainOnlyTransport final : QV::HttpTransport
    {
        // Counts calls, so the test can show that the scheme is checked before a request is handed
        // to the transport.
        std::atomic<int> performed{0};
        bool supportsScheme(std::string_view scheme) const override { return scheme == "http"; }
        QV::HttpResponse perform(const QV::HttpRequest&, const std::atomic<bool>&) override
        {
            performed.fetch_add(1);
            return {};
        }
    };
    auto transport = std::make_shared<PlainOnlyTransport>();
    {
        auto s = services("https://collector.test", "https://updates.test");
        s.transport = transport;
        QV::Backend backend(frontend, std::move(s));
        backend.sendStat("G-TEST1", testSecret, {{"qv_type", "load"}});
        backend.checkForUpdate();
        backend.checkForUpdate();
        EXPECT_EQ(backend.requestsInFlight(), 0);
    }
    const auto lines = log.all();
    ASSERT_EQ(lines.size(), 2u); // once for the update check, once for the usage event
    // The update check's line comes first although the event was sent first: its address is judged
    // before checkForUpdate() is called, and the two calls add no lines of their own.
    EXPECT_NE(lines[0].find("update check off"), std::string::npos);
    EXPECT_NE(lines[0].find("https"), std::string::npos);
    EXPECT_NE(lines[1].find("usage event not sent"), std::string::npos);
    // The lines give the scheme as the reason but leave out the host.
    for (const auto& line : lines)
        EXPECT_EQ(line.find("collector.test"), std::string::npos);
    EXPECT_EQ(transport->performed.load(), 0);
}

TEST_F(BackendTest, BothServicesWorkOverHttpsWithATrustedCertificate)
{
    TempFolder folder;
    // The certificate is issued for the IP address the server is reached by, so the host check
    // passes along with the trust check.
    const testsupport::TestCertificate certificate("127.0.0.1", "IP:127.0.0.1");
    certificate.writePem(folder.path() / "trusted.pem");
    LoopbackHttpServer server(testsupport::tlsLayer(certificate));
    // Replies are handed out in order of arrival: the empty one is for the usage event, the other
    // for the update check. That holds because the event is settled before the check starts.
    server.queueReply({200, "", {}, Framing::length, false});
    server.queueReply({200, R"({"status":"success"})", {}, Framing::length, false});
    {
        auto s = services(server.address(), server.address());
        // The certificate is self-signed, so it is accepted only because its own file is given as
        // trusted.
        s.transport = std::make_shared<QV::CurlHttpTransport>(folder.path() / "trusted.pem");
        QV::Backend backend(frontend, std::move(s));
        backend.sendStat("G-TEST1", testSecret, {{"qv_type", "load"}});
        ASSERT_TRUE(server.waitForRequests(1));
        ASSERT_TRUE(settle(backend));
        backend.checkForUpdate();
        ASSERT_TRUE(messages.waitForCalls(1));
        messages.runAll();
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine(),
              "POST /mp/collect?measurement_id=G-TEST1&api_secret=" + std::string(testSecret) + " HTTP/1.1");
    EXPECT_EQ(requests[1].requestLine(), "GET /versioncheck.php?p=TestProduct&v=1.0.4.0 HTTP/1.1");
    EXPECT_EQ(frontend.replies, std::vector<std::string>{R"({"status":"success"})"});
    EXPECT_TRUE(log.all().empty());
}

TEST_F(BackendTest, AnUntrustedCertificateIsRefusedWithALoggedReasonAndNothingSent)
{
    const testsupport::TestCertificate certificate("127.0.0.1", "IP:127.0.0.1");
    LoopbackHttpServer server(testsupport::tlsLayer(certificate));
    server.setDefaultReply({200, "must not arrive", {}, Framing::length, false});
    {
        QV::Backend backend(frontend, services(server.address(), server.address())); // the system's trust only
        backend.sendStat("G-TEST1", testSecret, {{"qv_type", "load"}});
        // Settling each request before starting the next fixes the order of the two log lines
        // compared below.
        ASSERT_TRUE(settle(backend));
        backend.checkForUpdate();
        ASSERT_TRUE(settle(backend));
    }
    messages.runAll();
    EXPECT_TRUE(frontend.replies.empty());
    EXPECT_TRUE(server.requests().empty()); // the query with the secret never went out
    // Both connections were opened but ended in the TLS handshake, before any HTTP was sent; that
    // is why there are two connections and no request.
    EXPECT_EQ(server.connectionCount(), 2);
    const auto lines = log.all();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "usage event: no answer, the server's certificate was refused: it is self-signed and not trusted");
    EXPECT_EQ(lines[1],
              "update check: no answer, the server's certificate was refused: it is self-signed and not trusted");
}

TEST_F(BackendTest, WithoutAKeyNoUsageEventIsSentAndThatIsLoggedOnce)
{
    LoopbackHttpServer server;
    {
        QV::Backend backend(frontend, services(server.address(), ""));
        // An empty secret is refused within the call itself, so the count can be checked at once
        // without settling.
        backend.sendStat("G-TEST1", "", {{"qv_type", "load"}});
        EXPECT_EQ(backend.requestsInFlight(), 0); // no thread was even started
    }
    EXPECT_EQ(server.connectionCount(), 0);
    const auto lines = log.all();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("usage event not sent: no API secret"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("VRB_API_SECRET"), std::string::npos) << lines[0];
}

TEST_F(BackendTest, UnsafeIdentifiersAreNeverPutIntoARequest)
{
    LoopbackHttpServer server;
    {
        QV::Backend backend(frontend, services(server.address(), ""));
        // The secret goes into the query, where a line break would end the request line and let
        // the rest pass as a header. In the id of the next event, the space would split the
        // request line and the & would add a parameter.
        backend.sendStat("G-TEST1", "secret\r\nX-Injected: yes", {{"qv_type", "load"}});
        backend.sendStat("G TEST&x=1", testSecret, {{"qv_type", "load"}});
        EXPECT_EQ(backend.requestsInFlight(), 0);
    }
    auto s = services("", server.address());
    // The product id is part of both the query and the X-From-Service header, so a line break in
    // it must be refused as well.
    s.settings.productId = "P\r\nX-Injected: yes";
    {
        QV::Backend backend(frontend, std::move(s));
        backend.checkForUpdate();
        EXPECT_EQ(backend.requestsInFlight(), 0);
    }
    EXPECT_EQ(server.connectionCount(), 0);
    // One line for each refusal: two usage events and one update check. The second event carried
    // the test secret, so TearDown() also checks that its line does not quote it.
    EXPECT_EQ(log.all().size(), 3u);
}

TEST_F(BackendTest, APageAskingAgainAndAgainGetsABoundedNumberOfRequests)
{
    LoopbackHttpServer server;
    // Held replies keep the accepted checks in flight, so no place becomes free while the loop
    // runs.
    server.setDefaultReply({200, "", {}, Framing::length, true});
    {
        QV::Backend backend(frontend, services("", server.address()));
        for (int i = 0; i < QV::Backend::maxUpdateChecksInFlight + 3; ++i)
            backend.checkForUpdate();
        EXPECT_EQ(backend.requestsInFlight(), QV::Backend::maxUpdateChecksInFlight);
    }
    // Each of the three checks above the limit logs one line; the accepted ones, cancelled by the
    // destructor, add none.
    EXPECT_EQ(log.all().size(), 3u);
}

} // namespace

} // namespace backend_test
