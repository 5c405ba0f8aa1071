/*
 * Sends real HTTP and HTTPS requests through QV::CurlHttpTransport to loopback servers and checks
 * both the response handed back and what the server saw arrive. A test scripts the server's
 * replies first, then calls perform with a request and an atomic cancel flag, and finally compares
 * status, body and failure text with the server's recorded requests. Behaviour shared by both
 * schemes runs through a parameterised fixture, built on the TLS fixture that owns the certificate
 * and its PEM files. Redirect, timeout and address rules are tested over plain HTTP, certificate
 * rules and changes of scheme over TLS.
 */
#include "plugin/core/services/CurlHttpTransport.h"

#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/LoopbackTls.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace curl_http_transport_test {

namespace {

using testsupport::LoopbackHttpServer;
using testsupport::TempFolder;
using testsupport::TestCertificate;
using testsupport::tlsLayer;
using Framing = LoopbackHttpServer::Framing;

// Builds a GET that keeps at most 1024 body bytes and waits at most 5000 ms unless the caller says
// otherwise. maxRedirects is not set here, so a test that depends on a certain limit has to set it
// itself.
QV::HttpRequest get(const std::string& address, std::size_t maxBody = 1024, int timeoutMs = 5000)
{
    QV::HttpRequest request;
    request.method = "GET";
    request.address = address;
    request.maxBodyBytes = maxBody;
    request.timeoutMs = timeoutMs;
    return request;
}

// A port on 127.0.0.1 with nothing listening (bound, then released).
int unusedPort()
{
    // The number is read before probe is destroyed on return, so the caller gets a port whose
    // listener is already gone.
    LoopbackHttpServer probe;
    return probe.port();
}

// A TLS loopback server whose certificate names 127.0.0.1, and a PEM file of
// that certificate for the client that is to trust it.
class CurlHttps : public ::testing::Test
{
protected:
    // Writes the certificate into the fixture's folder and returns the path. A test that needs two
    // PEM files at once must pass different names, because a second call with the same name
    // targets the same file.
    std::filesystem::path trust(const TestCertificate& trusted, const std::string& name = "trusted.pem")
    {
        const auto file = folder.path() / name;
        trusted.writePem(file);
        return file;
    }

    TempFolder folder;
    // The alternative name is an IP entry because the tests reach the server by its numeric
    // address; a DNS entry would not match that.
    TestCertificate certificate{"127.0.0.1", "IP:127.0.0.1"};
};

// What plain and secure requests share, over a plain loopback server with a
// default transport and over a TLS one with a transport that trusts its
// certificate.
enum class Scheme { http, https };

// Runs each TEST_P below once per scheme. A test gets its server and transport from the two
// factories, which both read GetParam(), so the client trusts exactly the certificate that its
// server presents.
class CurlTransport : public CurlHttps, public ::testing::WithParamInterface<Scheme>
{
protected:
    std::unique_ptr<LoopbackHttpServer> makeServer()
    {
        return GetParam() == Scheme::https ? std::make_unique<LoopbackHttpServer>(tlsLayer(certificate))
                                           : std::make_unique<LoopbackHttpServer>();
    }
    QV::CurlHttpTransport makeTransport()
    {
        // Both arms are temporaries of the same type, so the chosen one is built directly in the
        // caller's variable, without a copy or move. On https, each call writes trusted.pem before
        // the transport is constructed with its path.
        return GetParam() == Scheme::https ? QV::CurlHttpTransport(trust(certificate)) : QV::CurlHttpTransport();
    }
};

TEST_P(CurlTransport, SendsTheRequestLineHeadersAndBodyExactly)
{
    const auto server = makeServer();
    // The reply's fields are status, body, extra header lines, framing, and whether the server
    // holds the request instead of answering it.
    server->setDefaultReply({200, "the reply", {}, Framing::length, false});
    auto transport = makeTransport();
    std::atomic<bool> cancelled{false};
    QV::HttpRequest request;
    request.method = "POST";
    request.address = server->address() + "/a/b?x=1&y=2";
    request.headers = {{"Content-Type", "application/json"}, {"X-Extra", "v"}};
    request.body = "{\"k\":1}";
    request.maxBodyBytes = 1024;
    const auto response = transport.perform(request, cancelled);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "the reply");
    EXPECT_TRUE(response.failure.empty()) << response.failure;
    EXPECT_FALSE(response.secureConnectionRefused);
    // Makes sure a request has been recorded before at(0) reads it.
    ASSERT_TRUE(server->waitForRequests(1));
    const auto received = server->requests().at(0);
    // Comparing the whole head fixes the order as well as the content: Host, the caller's headers
    // as given, Connection, then Content-Length. It also fails if libcurl adds a header of its
    // own, such as its default Accept. The length 7 counts the bytes of {"k":1}.
    EXPECT_EQ(received.head, "POST /a/b?x=1&y=2 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                                 "\r\nContent-Type: application/json\r\nX-Extra: v\r\nConnection: close\r\n"
                                 "Content-Length: 7\r\n");
    EXPECT_EQ(received.body, "{\"k\":1}");
}

// Crosses the three ways a reply can mark its end (a stated length, chunks, closing the
// connection) with limits above and below the body size, since the limit has to work even where
// the size is not announced in advance.
TEST_P(CurlTransport, ReadsBodiesOfEveryFramingAndCutsThemAtTheLimit)
{
    const std::string big(5000, 'b');
    struct Case
    {
        Framing framing;
        std::string body;
        std::size_t limit;
        std::string expected;
        bool cut;
    };
    // A body is cut only when it is longer than the limit: 5000 bytes under a limit of 10000
    // arrive whole, while under 1500 the first 1500 are kept and cut is true. Empty bodies must
    // come back as empty and uncut.
    const Case cases[] = {
        {Framing::length, "hello", 1024, "hello", false},
        {Framing::length, big, 10000, big, false},
        {Framing::chunked, big, 10000, big, false},
        {Framing::close, big, 10000, big, false},
        {Framing::length, big, 1500, big.substr(0, 1500), true},
        {Framing::chunked, big, 1500, big.substr(0, 1500), true},
        {Framing::close, big, 1500, big.substr(0, 1500), true},
        {Framing::length, "", 1024, "", false},
        {Framing::chunked, "", 1024, "", false},
    };
    for (const auto& c : cases) {
        const auto server = makeServer();
        LoopbackHttpServer::Reply reply;
        reply.body = c.body;
        reply.framing = c.framing;
        server->setDefaultReply(reply);
        auto transport = makeTransport();
        std::atomic<bool> cancelled{false};
        const auto response = transport.perform(get(server->address() + "/", c.limit), cancelled);
        // Reaching the limit is not an error: a cut reply still reports 200.
        EXPECT_EQ(response.status, 200) << response.failure;
        EXPECT_EQ(response.body, c.expected) << static_cast<int>(c.framing) << " " << c.limit;
        EXPECT_EQ(response.bodyCut, c.cut);
    }
}

// Raises the cancel flag from the test's thread while perform blocks in another, and expects the
// result to name the cancellation.
TEST_P(CurlTransport, CancellingEndsAWaitingRequest)
{
    const auto server = makeServer();
    server->setDefaultReply({200, "", {}, Framing::length, true});
    auto transport = makeTransport();
    std::atomic<bool> cancelled{false};
    QV::HttpResponse response;
    // The 20000 ms timeout leaves cancelling as the expected end of the wait. The thread writes
    // response, so nothing here may read it before the join.
    std::thread requester([&] { response = transport.perform(get(server->address() + "/", 1024, 20000), cancelled); });
    // Waiting until the server holds the request ensures that the flag interrupts a request
    // already under way, not one that has yet to start.
    ASSERT_TRUE(server->waitUntilHolding());
    cancelled.store(true);
    requester.join();
    // Status 0 stands for no answer; the failure text tells a cancelled request from one that
    // timed out.
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.failure, "the request was cancelled");
    EXPECT_FALSE(response.secureConnectionRefused);
}

// The last argument names the instances, giving for example
// Schemes/CurlTransport.CancellingEndsAWaitingRequest/https instead of a numeric suffix.
// GoogleTest needs these names to be unique.
INSTANTIATE_TEST_SUITE_P(Schemes, CurlTransport, ::testing::Values(Scheme::http, Scheme::https),
                         [](const ::testing::TestParamInfo<Scheme>& testInfo) {
                             return testInfo.param == Scheme::https ? std::string("https") : std::string("http");
                         });

// ---- plain http only ----

TEST(CurlHttpTransport, WithoutRoomForABodyOnlyTheStatusIsKept)
{
    // A limit of 0 means that no body is wanted, which differs from cutting one: 5000 bytes are on
    // offer, yet bodyCut stays false and no failure is reported, whatever the framing.
    for (const auto framing : {Framing::length, Framing::chunked, Framing::close}) {
        LoopbackHttpServer server;
        server.setDefaultReply({201, std::string(5000, 'x'), {}, framing, false});
        QV::CurlHttpTransport transport;
        std::atomic<bool> cancelled{false};
        const auto response = transport.perform(get(server.address() + "/", 0), cancelled);
        EXPECT_EQ(response.status, 201) << static_cast<int>(framing);
        EXPECT_TRUE(response.body.empty());
        EXPECT_FALSE(response.bodyCut);
        EXPECT_TRUE(response.failure.empty()) << response.failure;
    }
}

// An error status is still an answer, so the caller gets the code and the server's text, not
// status 0.
TEST(CurlHttpTransport, ANonOkStatusIsReportedWithItsBody)
{
    LoopbackHttpServer server;
    server.setDefaultReply({404, "missing", {}, Framing::length, false});
    QV::CurlHttpTransport transport;
    std::atomic<bool> cancelled{false};
    const auto response = transport.perform(get(server.address() + "/x"), cancelled);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "missing");
}

TEST(CurlHttpTransport, FollowsRedirectsOnTheSameServerUpToTheLimit)
{
    LoopbackHttpServer server;
    // Queued replies are used up in order: the first request gets the 302, the request that
    // follows it gets the 200. The Location is relative here, so it has to be resolved against the
    // first address, and its query must survive.
    server.queueReply({302, "moved", {"Location: /second?a=1"}, Framing::length, false});
    server.queueReply({200, "arrived", {}, Framing::length, false});
    QV::CurlHttpTransport transport;
    std::atomic<bool> cancelled{false};
    const auto response = transport.perform(get(server.address() + "/first"), cancelled);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "arrived"); // the redirect's own body is not part of the reply
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].requestLine(), "GET /second?a=1 HTTP/1.1");

    // A redirect loop ends after the limit with the last redirect status.
    LoopbackHttpServer loop;
    loop.setDefaultReply({301, "", {"Location: " + loop.address() + "/again"}, Framing::length, false});
    auto request = get(loop.address() + "/");
    // With a limit of 2 the server sees the first request plus two followed redirects, 3 in all;
    // the third 301 is then returned as the answer.
    request.maxRedirects = 2;
    const auto looped = transport.perform(request, cancelled);
    EXPECT_EQ(looped.status, 301);
    EXPECT_EQ(loop.requests().size(), 3u);
}

// The second request must lose the POST body and its Content-Length, while the caller's own
// Content-Type header is sent again.
TEST(CurlHttpTransport, APostRedirectedWith303IsRepeatedAsAGetWithoutItsBody)
{
    LoopbackHttpServer server;
    server.queueReply({303, "", {"Location: /done"}, Framing::length, false});
    server.queueReply({200, "done", {}, Framing::length, false});
    QV::CurlHttpTransport transport;
    std::atomic<bool> cancelled{false};
    auto request = get(server.address() + "/form");
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = "{}";
    const auto response = transport.perform(request, cancelled);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "done");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].head, "GET /done HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                    "\r\nContent-Type: application/json\r\nConnection: close\r\n");
    EXPECT_TRUE(requests[1].body.empty());
}

TEST(CurlHttpTransport, ARedirectToASchemeOtherThanHttpOrHttpsIsNotFollowed)
{
    // Each target is offered as a 302 by a fresh server, so the request count of 1 belongs to that
    // target alone.
    for (const std::string location : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
        LoopbackHttpServer server;
        server.setDefaultReply({302, "", {"Location: " + location}, Framing::length, false});
        QV::CurlHttpTransport transport;
        std::atomic<bool> cancelled{false};
        const auto response = transport.perform(get(server.address() + "/"), cancelled);
        EXPECT_EQ(response.status, 302) << location;
        EXPECT_TRUE(response.body.empty()) << location;
        // Status and failure are both set here: the 302 was received, but its target was refused.
        // A caller that looks at the status alone would miss the refusal.
        EXPECT_FALSE(response.failure.empty()) << location;
        EXPECT_EQ(server.requests().size(), 1u) << location;
    }
}

TEST(CurlHttpTransport, UnreachableOrUnsupportedAddressesGiveNoAnswer)
{
    QV::CurlHttpTransport transport;
    std::atomic<bool> cancelled{false};
    EXPECT_TRUE(transport.supportsScheme("http"));
    EXPECT_TRUE(transport.supportsScheme("https"));
    EXPECT_FALSE(transport.supportsScheme("ftp"));
    EXPECT_FALSE(transport.supportsScheme("file"));
    const auto port = std::to_string(unusedPort());
    // The list's element type is deduced, so all entries must be std::string; that is why the bare
    // literals are wrapped. They cover a closed port, a port above 65535, user names in the
    // address, missing or unsupported schemes, an empty host and an unescaped space.
    for (const std::string& address :
         {"http://127.0.0.1:" + port + "/", "https://127.0.0.1:" + port + "/", std::string("http://127.0.0.1:99999/"),
          std::string("http://user@127.0.0.1/"), std::string("https://user:pw@127.0.0.1/"),
          std::string("not an address"), "ftp://127.0.0.1:" + port + "/", std::string("file:///etc/passwd"),
          std::string("http:///path"), std::string("http://127.0.0.1/a b")}) {
        const auto response = transport.perform(get(address), cancelled);
        EXPECT_EQ(response.status, 0) << address;
        EXPECT_FALSE(response.failure.empty()) << address;
    }
}

TEST(CurlHttpTransport, AServerThatNeverAnswersTimesOut)
{
    LoopbackHttpServer server;
    server.setDefaultReply({200, "", {}, Framing::length, true});
    QV::CurlHttpTransport transport;
    std::atomic<bool> cancelled{false};
    // The server holds the request, so the 100 ms timeout is what ends it.
    const auto response = transport.perform(get(server.address() + "/", 1024, 100), cancelled);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.failure, "the request timed out");
}

TEST(CurlHttpTransport, AConnectionClosedWithoutAnAnswerGivesNoAnswer)
{
    LoopbackHttpServer server;
    server.setDefaultReply({200, "", {}, Framing::length, true});
    QV::CurlHttpTransport transport;
    std::atomic<bool> cancelled{false};
    QV::HttpResponse response;
    // The request runs in its own thread because perform blocks until this test has released the
    // held connection.
    std::thread requester([&] { response = transport.perform(get(server.address() + "/", 1024, 5000), cancelled); });
    ASSERT_TRUE(server.waitUntilHolding());
    server.release(); // closed without an answer
    requester.join();
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.failure.empty());
}

// ---- https only ----

TEST_F(CurlHttps, UntrustedOrMisnamedCertificatesAreRefusedBeforeTheRequestIsSent)
{
    // Carries the same names as the served certificate, so the name check cannot be what fails;
    // only trust is missing.
    const TestCertificate stranger("127.0.0.1", "IP:127.0.0.1");
    // Served and trusted in the same case, which leaves the host name as the only reason to refuse
    // it.
    const TestCertificate misnamed("updates.test", "DNS:updates.test");
    struct Case
    {
        const char* what;
        // A reference, so the certificates must outlive the table; they are locals declared above
        // it or members of the fixture.
        const TestCertificate& served;
        std::filesystem::path trusted; // empty: the system's authorities only
        std::string failure;
    };
    // The trust() calls run while the table is built, so both PEM files exist together and need
    // different names. missing.pem is never written.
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
        auto transport = c.trusted.empty() ? QV::CurlHttpTransport() : QV::CurlHttpTransport(c.trusted);
        std::atomic<bool> cancelled{false};
        const auto response = transport.perform(get(server.address() + "/secret?key=K9"), cancelled);
        EXPECT_EQ(response.status, 0) << c.what;
        EXPECT_TRUE(response.body.empty()) << c.what;
        // An unreadable trust file counts as a refused connection too, instead of falling back to
        // the system's authorities.
        EXPECT_TRUE(response.secureConnectionRefused) << c.what;
        EXPECT_EQ(response.failure, c.failure) << c.what;
        // The refusal comes during the TLS handshake, so the path and its query never reach the
        // server.
        EXPECT_TRUE(server.requests().empty()) << c.what;
    }
}

TEST_F(CurlHttps, AnHttpRedirectMayLeadToHttps)
{
    // Started first because the plain server's Location needs its address and port.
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

// The opposite direction is refused: the 302 is reported with a failure and an empty body.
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
    // Counts connections, not requests, so even connecting to the plain server without sending
    // anything would fail the test.
    EXPECT_EQ(plain.connectionCount(), 0);
}

} // namespace

} // namespace curl_http_transport_test
