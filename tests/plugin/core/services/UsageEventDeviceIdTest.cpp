/*
 * Checks that the device identifier is read only when a usage event is going to be sent, and that
 * the event then carries it. Each case builds a Backend from replaced services: a transport that
 * records bodies and an identifier source that counts its reads. The Backend lives in an inner
 * scope whose end waits for the request, so the bodies are examined only after that.
 */
#include "plugin/core/services/Backend.h"

#include <gtest/gtest.h>

#include <mutex>

namespace usage_event_device_id_test {

namespace {

// Answers every request with 204 at once and keeps what it was asked.
struct RecordingTransport final : QV::HttpTransport
{
    // Serving http alone is what makes the https case end without a read or a request.
    bool supportsScheme(std::string_view scheme) const override { return scheme == "http"; }
    QV::HttpResponse perform(const QV::HttpRequest& request, const std::atomic<bool>&) override
    {
        // The request runs on a thread of its own, so the list is guarded on both sides.
        std::lock_guard<std::mutex> lock(mutex);
        bodies.push_back(request.body);
        return {204, {}, false, {}};
    }
    std::vector<std::string> recorded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bodies;
    }
    std::mutex mutex;
    std::vector<std::string> bodies;
};

struct NoFrontend final : QV::Frontend
{
    void handleUpdateCheckResult(const std::string&) override {}
};

struct SendCase
{
    const char* name;
    std::string collector;
    std::string measurementId;
    std::string apiSecret;
    int expectedReads; // of the device identifier; one read means one event sent
};

TEST(UsageEventDeviceId, TheIdentifierIsReadOnlyWhenAnEventIsReallySent)
{
    const std::vector<SendCase> cases = {
        {"no collector address", "", "G-ID", "key", 0},
        {"no API secret", "http://127.0.0.1:9", "G-ID", "", 0},
        {"an unusable measurement identifier", "http://127.0.0.1:9", "G ID", "key", 0},
        {"a scheme the transport cannot reach", "https://127.0.0.1:9", "G-ID", "key", 0},
        {"everything configured", "http://127.0.0.1:9", "G-ID", "key", 1},
    };
    for (const auto& c : cases) {
        auto transport = std::make_shared<RecordingTransport>();
        // Declared outside the Backend's scope because the identifier source keeps a reference to
        // it.
        int reads = 0;
        {
            NoFrontend frontend;
            QV::Backend::Services services;
            services.settings.collectorAddress = c.collector;
            services.transport = transport;
            services.system = {QV::DeviceIdSource([&reads] {
                                   ++reads;
                                   return std::string("4242");
                               }),
                               "Host", "Linux"};
            QV::Backend backend(frontend, std::move(services));
            backend.sendStat(c.measurementId, c.apiSecret, {{"qv_type", "load"}});
            EXPECT_EQ(reads, c.expectedReads) << c.name; // read on the calling thread, before sendStat returns
        }                                                // the destructor waits for the request's thread
        const auto bodies = transport->recorded();
        ASSERT_EQ(bodies.size(), static_cast<std::size_t>(c.expectedReads)) << c.name;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        for (const auto& body : bodies)
            EXPECT_EQ(body.rfind("{\"client_id\":\"4242\",", 0), 0u) << c.name << ": " << body;
    }
}

TEST(UsageEventDeviceId, AGivenTextIsSentAsItIs)
{
    const QV::DeviceIdSource given = "0123ABCD";
    EXPECT_EQ(given.get(), "0123ABCD");
    EXPECT_EQ(QV::DeviceIdSource().get(), "");
}

} // namespace

} // namespace usage_event_device_id_test
