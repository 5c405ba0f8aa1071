/*
 * Runs whole processors against an HTTP server on the loopback interface, to test the event sent
 * on construction and the update check made on request. The fixture supplies a real curl transport
 * but replaces the message thread with a queue that the test drains by hand. An update reply
 * therefore goes from the server into the queue, through runAll() into the processor, and out by
 * takeUpdateReply(). Each test declares its server before its processor, so the server outlives
 * it.
 */
#include "ProcessorFixture.h"

#include "plugin/core/services/CurlHttpTransport.h"
#include "testsupport/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace web_services_test {

namespace {

using testsupport::LoopbackHttpServer;
using testsupport::MessageQueue;
using Framing = LoopbackHttpServer::Framing;

// The service callbacks capture this fixture by pointer, so a processor must be gone before the
// fixture is. The tests ensure that by keeping theirs in local variables.
class ProcessorWebServices : public ::testing::Test
{
protected:
    QV::Backend::Services services(const std::string& collector, const std::string& update)
    {
        QV::Backend::Services s;
        s.settings = QV::WebServiceSettings::defaults();
        s.settings.collectorAddress = collector;
        s.settings.updateAddress = update;
        s.system = {"DEVICE01", "Test Host", "Linux"};
        s.transport = std::make_shared<QV::CurlHttpTransport>();
        // Nothing posted here runs until the test calls messages.runAll(), so a test can look at
        // the processor between a reply's arrival and its delivery.
        s.postToMessageThread = [this](std::function<void()> call) { messages.post(std::move(call)); };
        s.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines.push_back(line);
        };
        return s;
    }

    std::unique_ptr<VRBAudioProcessor> makeProcessor(QV::Backend::Services s)
    {
        const PRT::BinaryDataMap none;
        return std::make_unique<VRBAudioProcessor>(testsupport::filterDescription(), nlohmann::json(),
                                                   PRT::BinaryDataImpl(none),
                                                   std::make_unique<testsupport::FilterPatcher>(), std::move(s));
    }

    MessageQueue messages;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

TEST_F(ProcessorWebServices, EachConstructionSendsOneLoadEventWithTheConfiguredIdentifiers)
{
    LoopbackHttpServer server;
    auto s = services(server.address(), "");
    s.settings.measurementId = "G-PROC";
    s.settings.apiSecret = "proc-key";
    s.shutdownGraceMs = 5000; // each processor goes at once; its event must still go out
    // The returned pointer is dropped, so each processor is destroyed at the end of its own
    // statement. The services go in by value, which leaves s whole for the second call.
    makeProcessor(s);
    makeProcessor(s);
    ASSERT_TRUE(server.waitForRequests(2));
    // Two requests are in; the pause gives a surplus one time to show up, so that a count of 2
    // means one event per construction.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.requestLine(), "POST /mp/collect?measurement_id=G-PROC&api_secret=proc-key HTTP/1.1");
        EXPECT_NE(request.body.find("\"params\": {\"qv_type\": \"load\", \"engagement_time_msec\": \"1\""),
                  std::string::npos);
        EXPECT_EQ(request.body.find("proc-key"), std::string::npos);
    }
}

TEST_F(ProcessorWebServices, AnUpdateReplyIsStoredOnTheMessageThreadAndTakenOnce)
{
    LoopbackHttpServer server;
    server.queueReply({200, R"({"status":"success"})", {}, Framing::length, false});
    server.queueReply({200, "second", {}, Framing::length, false});
    auto processor = makeProcessor(services("", server.address()));
    processor->checkForUpdate();
    ASSERT_TRUE(messages.waitForCalls(1));
    EXPECT_TRUE(processor->takeUpdateReply().isEmpty()); // not before the message thread ran
    messages.runAll();
    processor->checkForUpdate();
    ASSERT_TRUE(messages.waitForCalls(1));
    messages.runAll(); // the later reply replaces the one nobody took
    EXPECT_EQ(processor->takeUpdateReply(), "second");
    EXPECT_TRUE(processor->takeUpdateReply().isEmpty());
    EXPECT_EQ(server.requests().at(0).requestLine(), "GET /versioncheck.php?p=VellumorReverbLite&v=1.0.4.0 HTTP/1.1");
}

TEST_F(ProcessorWebServices, ANonOkReplyLeavesTheStoredReplyAsItWas)
{
    LoopbackHttpServer server;
    server.queueReply({200, "kept", {}, Framing::length, false});
    server.queueReply({404, "missing", {}, Framing::length, false});
    auto processor = makeProcessor(services("", server.address()));
    processor->checkForUpdate();
    ASSERT_TRUE(messages.waitForCalls(1));
    messages.runAll();
    processor->checkForUpdate();
    ASSERT_TRUE(server.waitForRequests(2));
    // The 404 hands nothing: wait (bounded) until its thread is done.
    for (int i = 0; i < 500 && server.connectionCount() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Covers the time between the connection being counted and the client having dealt with the
    // reply. If the 404 were posted after all, runAll() would store it and "missing" would replace
    // "kept".
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    messages.runAll();
    EXPECT_EQ(processor->takeUpdateReply(), "kept");
}

TEST_F(ProcessorWebServices, DestroyingTheProcessorWhileRepliesArePendingIsClean)
{
    LoopbackHttpServer server;
    server.queueReply({200, "delivered late", {}, Framing::length, false});
    server.setDefaultReply({200, "", {}, Framing::length, true});
    {
        // The inner scope ends the processor's life with two checks open: one reply queued but not
        // yet run, one request still unanswered.
        auto processor = makeProcessor(services("", server.address()));
        processor->checkForUpdate(); // answered: its reply waits in the message queue
        ASSERT_TRUE(messages.waitForCalls(1));
        processor->checkForUpdate(); // held by the server
        ASSERT_TRUE(server.waitUntilHolding());
    }
    messages.runAll(); // reaches no destroyed processor
    std::lock_guard<std::mutex> lock(logMutex);
    // Abandoning the held request must leave no log line.
    EXPECT_TRUE(logLines.empty());
}

TEST_F(ProcessorWebServices, WithNothingConfiguredTheProcessorConnectsNowhere)
{
    LoopbackHttpServer server;
    {
        auto processor = makeProcessor(services("", ""));
        processor->checkForUpdate();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(messages.size(), 0u);
}

TEST_F(ProcessorWebServices, ThePluginTakesItsCollectorFromTheEnvironment)
{
    LoopbackHttpServer server;
    ::setenv(QV::collectorAddressVariable, server.address().c_str(), 1);
    ::setenv(QV::apiSecretVariable, "env-key-3F", 1);
    // The variables must be set before this call, since the settings are taken while the plug-in
    // is constructed. They are unset right afterwards so that later tests in the same process do
    // not see them.
    std::unique_ptr<juce::AudioProcessor> plugin(createPluginFilter());
    ::unsetenv(QV::collectorAddressVariable);
    ::unsetenv(QV::apiSecretVariable);
    ASSERT_TRUE(server.waitForRequests(1));
    // The test sets no measurement id, so the request must carry the default one beside the key
    // from the environment.
    const auto defaults = QV::WebServiceSettings::defaults();
    EXPECT_EQ(server.requests().at(0).requestLine(),
              "POST /mp/collect?measurement_id=" + defaults.measurementId + "&api_secret=env-key-3F HTTP/1.1");
}

} // namespace

} // namespace web_services_test
