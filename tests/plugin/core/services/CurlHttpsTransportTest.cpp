/*
 * Checks QV::CurlHttpTransport over TLS against loopback servers that present certificates made
 * for the tests. The fixture owns a certificate and a temporary folder; a test serves that
 * certificate, writes it to a PEM file with trust() and gives the path to the transport, so that
 * the handshake can succeed. The response is then compared with the requests that the server
 * recorded. Other tests break one part of this arrangement, or redirect between schemes, to see
 * that the request is refused and not sent on.
 */
#include "plugin/core/services/CurlHttpTransport.h"

#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/LoopbackTls.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using testsupport::LoopbackHttpServer;
using testsupport::TempFolder;
using testsupport::TestCertificate;
using testsupport::tlsLayer;
using Framing = LoopbackHttpServer::Framing;

// Leaves headers, body and maxRedirects as QV::HttpRequest sets them; the defaults allow 1024 body
// bytes and 5000 ms.
QV::HttpRequest get(const std::string& address, std::size_t maxBody = 1024, int timeoutMs = 5000)
{
    QV::HttpRequest request;
    request.method = "GET";
    request.address = address;
    request.maxBodyBytes = maxBody;
    request.timeoutMs = timeoutMs;
    return request;
}

// A TLS loopback server whose certificate names 127.0.0.1, and a PEM file of
// that certificate for the client that is to trust it.
class CurlHttps : public ::testing::Test
{
protected:
    // The returned file lives in the fixture's folder. The default name suits tests with one
    // trusted certificate; the table of refused certificates passes its own names, as its files
    // must exist side by side.
    std::filesystem::path trust(const TestCertificate& trusted, const std::string& name = "trusted.pem")
    {
        const auto file = folder.path() / name;
        trusted.writePem(file);
        return file;
    }

    TempFolder folder;
    TestCertificate certificate{"127.0.0.1", "IP:127.0.0.1"};
};

// Follows one POST to the server and back, comparing the bytes after decryption, so TLS must
// change nothing in the request.
TEST_F(CurlHttps, SendsTheRequestExactlyToAServerWhoseCertificateIsTrusted)
{
    LoopbackHttpServer server(tlsLayer(certificate));
    server.setDefaultReply({200, "secure reply", {}, Framing::length, false});
    QV::CurlHttpTransport transport(trust(certificate));
    std::atomic<bool> cancelled{false};
    QV::HttpRequest request;
    request.method = "POST";
    request.address = server.address() + "/a/b?x=1&y=2";
    request.headers = {{"Content-Type", "application/json"}, {"X-Extra", "v"}};
    request.body = "{\"k\":1}";
    request.maxBodyBytes = 1024;
    const auto response = transport.perform(request, cancelled);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "secure reply");
    EXPECT_TRUE(response.failure.empty()) << response.failure;
    EXPECT_FALSE(response.secureConnectionRefused);
    ASSERT_TRUE(server.waitForRequests(1));
    const auto received = server.requests().at(0);
    // The head is compared as one string, so header order matters and an additional header would
    // fail the test. Content-Length is 7, the size of {"k":1}.
    EXPECT_EQ(received.head, "POST /a/b?x=1&y=2 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                 "\r\nContent-Type: application/json\r\nX-Extra: v\r\nConnection: close\r\n"
                                 "Content-Length: 7\r\n");
    EXPECT_EQ(received.body, "{\"k\":1}");
}

// The body is always 5000 bytes; a limit of 10000 returns it whole and 1500 returns its first 1500
// bytes with bodyCut set. With Framing::close no length is announced, so the limit has to be
// applied while reading.
TEST_F(CurlHttps, ReadsBodiesOfEveryFramingAndCutsThemAtTheLimit)
{
    const std::string big(5000, 's');
    struct Case
    {
        Framing framing;
        std::size_t limit;
        std::string expected;
        bool cut;
    };
    const Case cases[] = {
        {Framing::length, 10000, big, false},
        {Framing::chunked, 10000, big, false},
        {Framing::close, 10000, big, false},
        {Framing::length, 1500, big.substr(0, 1500), true},
        {Framing::chunked, 1500, big.substr(0, 1500), true},
        {Framing::close, 1500, big.substr(0, 1500), true},
    };
    // One PEM file serves all cases, since each server below presents the same certificate.
    const auto file = trust(certificate);
    for (const auto& c : cases) {
        LoopbackHttpServer server(tlsLayer(certificate));
        server.setDefaultReply({200, big, {}, c.framing, false});
        QV::CurlHttpTransport transport(file);
        std::atomic<bool> cancelled{false};
        const auto response = transport.perform(get(server.address() + "/", c.limit), cancelled);
        EXPECT_EQ(response.status, 200) << response.failure;
        EXPECT_EQ(response.body, c.expected) << static_cast<int>(c.framing) << " " << c.limit;
        EXPECT_EQ(response.bodyCut, c.cut);
    }
}

// Each case spoils one condition of a trusted connection and expects the failure text that belongs
// to it.
TEST_F(CurlHttps, UntrustedOrMisnamedCertificatesAreRefusedBeforeTheRequestIsSent)
{
    // A different certificate for the same address: the name would match, but trusting it says
    // nothing about the one being served.
    const TestCertificate stranger("127.0.0.1", "IP:127.0.0.1");
    const TestCertificate misnamed("updates.test", "DNS:updates.test");
    struct Case
    {
        const char* what;
        const TestCertificate& served;
        std::filesystem::path trusted; // empty: the system's authorities only
        std::string failure;
    };
    const Case cases[] = {
        {"system trust only",
         certificate,
         {},
         "the server's certificate was refused: it is self-signed and not trusted"},
        {"another certificate trusted", certificate, trust(stranger, "stranger.pem"),
         "the server's certificate was refused: it is self-signed and not trusted"},
        {"names another host", misnamed, trust(misnamed, "misnamed.pem"),
         "the server's certificate was refused: it does not name the server's host"},
        {"trust file missing", certificate, folder.path() / "missing.pem",
         "the trusted certificates could not be read"},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server(tlsLayer(c.served));
        server.setDefaultReply({200, "must not arrive", {}, Framing::length, false});
        // An empty path selects the default constructor; any other path, even of a file that does
        // not exist, goes to the one that takes trusted certificates.
        auto transport = c.trusted.empty() ? QV::CurlHttpTransport() : QV::CurlHttpTransport(c.trusted);
        std::atomic<bool> cancelled{false};
        const auto response = transport.perform(get(server.address() + "/secret?key=K9"), cancelled);
        EXPECT_EQ(response.status, 0) << c.what;
        EXPECT_TRUE(response.body.empty()) << c.what;
        EXPECT_TRUE(response.secureConnectionRefused) << c.what;
        EXPECT_EQ(response.failure, c.failure) << c.what;
        // An empty list shows that the connection failed before any HTTP was sent, so the
        // address's query stayed with the client.
        EXPECT_TRUE(server.requests().empty()) << c.what;
    }
}

// The trusted file given at construction must also apply to a connection that is opened only after
// a redirect.
TEST_F(CurlHttps, AnHttpRedirectMayLeadToHttps)
{
    LoopbackHttpServer secure(tlsLayer(certificate));
    secure.setDefaultReply({200, "upgraded", {}, Framing::length, false});
    LoopbackHttpServer plain;
    plain.setDefaultReply({301, "", {"Location: " + secure.address() + "/next"}, Framing::length, false});
    QV::CurlHttpTransport transport(trust(certificate));
    std::atomic<bool> cancelled{false};
    const auto response = transport.perform(get(plain.address() + "/"), cancelled);
    EXPECT_EQ(response.status, 200) << response.failure;
    EXPECT_EQ(response.body, "upgraded");
    ASSERT_EQ(secure.requests().size(), 1u);
    EXPECT_EQ(secure.requests()[0].requestLine(), "GET /next HTTP/1.1");
}

// A server reached over TLS must not be able to move the request to an unencrypted connection. The
// caller sees the 302 itself together with a failure.
TEST_F(CurlHttps, AnHttpsRedirectNeverLeadsToPlainHttp)
{
    LoopbackHttpServer plain;
    LoopbackHttpServer secure(tlsLayer(certificate));
    secure.setDefaultReply({302, "", {"Location: " + plain.address() + "/leak"}, Framing::length, false});
    QV::CurlHttpTransport transport(trust(certificate));
    std::atomic<bool> cancelled{false};
    const auto response = transport.perform(get(secure.address() + "/"), cancelled);
    EXPECT_EQ(response.status, 302);
    EXPECT_TRUE(response.body.empty());
    EXPECT_FALSE(response.failure.empty());
    EXPECT_EQ(secure.requests().size(), 1u);
    // Zero connections is stricter than zero requests: the client must not even open the plain
    // one.
    EXPECT_EQ(plain.connectionCount(), 0);
}

// The flag is raised only once the server holds the request, thus after the handshake. The join
// comes before the checks because the other thread writes response.
TEST_F(CurlHttps, CancellingEndsARequestWaitingOnASecureConnection)
{
    LoopbackHttpServer server(tlsLayer(certificate));
    server.setDefaultReply({200, "", {}, Framing::length, true});
    QV::CurlHttpTransport transport(trust(certificate));
    std::atomic<bool> cancelled{false};
    QV::HttpResponse response;
    std::thread requester([&] { response = transport.perform(get(server.address() + "/", 1024, 20000), cancelled); });
    ASSERT_TRUE(server.waitUntilHolding());
    cancelled.store(true);
    requester.join();
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.failure, "the request was cancelled");
    // Cancelling must not be mistaken for a certificate problem, although it ends a TLS
    // connection.
    EXPECT_FALSE(response.secureConnectionRefused);
}

} // namespace
