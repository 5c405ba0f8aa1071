#include "plugin/core/services/CurlHttpTransport.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace QV {

std::string addressScheme(std::string_view address)
{
    const auto colon = address.find("://");
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme(address.substr(0, colon));
    for (char c : scheme)
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return {};
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

namespace {

constexpr int pollSliceMs = 20;

// libcurl's process-wide set-up, done once (thread-safe static). It is never
// undone: curl_global_cleanup may not run while any thread of the process
// (a detached request, another library) still uses libcurl.
bool curlReady()
{
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct EasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter
{
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// An absolute http or https address with a host and without user
// information, white space or control characters.
bool isReachableAddress(const std::string& address)
{
    for (char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    const auto scheme = addressScheme(address);
    if (scheme != "http" && scheme != "https")
        return false;
    Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return false;
    char* part = nullptr;
    if (curl_url_get(url.get(), CURLUPART_USER, &part, 0) != CURLUE_NO_USER) {
        curl_free(part);
        return false;
    }
    if (curl_url_get(url.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK)
        return false;
    const bool hasHost = part != nullptr && part[0] != '\0';
    curl_free(part);
    return hasHost;
}

// Keeps a SIGPIPE that the transfer raises (OpenSSL writes to its socket
// with write(), which raises it when the server has closed the connection)
// on the calling thread: blocked while the object lives, and taken if it
// arrived, so that the write fails with EPIPE instead of ending the process.
// Only the calling thread's mask changes; no handler of the process does.
class PipeSignalBlock
{
public:
    PipeSignalBlock()
    {
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        pendingBefore = sigismember(&pending, SIGPIPE) == 1;
        blocked = pthread_sigmask(SIG_BLOCK, &pipe, &previous) == 0;
    }
    ~PipeSignalBlock()
    {
        if (!blocked)
            return;
        if (!pendingBefore && sigismember(&previous, SIGPIPE) != 1) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec noWait{0, 0};
                sigtimedwait(&pipe, nullptr, &noWait);
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    PipeSignalBlock(const PipeSignalBlock&) = delete;
    PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

private:
    sigset_t pipe;
    sigset_t previous;
    bool pendingBefore = false;
    bool blocked = false;
};

bool appendHeader(HeaderList& list, const std::string& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr)
        return false;
    static_cast<void>(list.release());
    list.reset(grown);
    return true;
}

bool hasHeader(const HttpRequest& request, std::string_view name)
{
    return std::any_of(request.headers.begin(), request.headers.end(), [name](const auto& header) {
        return std::equal(header.first.begin(), header.first.end(), name.begin(), name.end(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    });
}

// The request's own lines in order, then "Connection: close"; libcurl
// writes Host before them and Content-Length after them (only on a request
// that carries the body: not on the GET that a 303 redirect turns a POST
// into). The lines libcurl would add by itself (Accept, Expect, a form
// Content-Type) are switched off.
bool makeHeaderList(const HttpRequest& request, bool sendsBody, HeaderList& list)
{
    for (const auto& [name, value] : request.headers)
        if (!appendHeader(list, name + ": " + value))
            return false;
    if (sendsBody && !hasHeader(request, "content-type") && !appendHeader(list, "Content-Type:"))
        return false;
    return appendHeader(list, "Connection: close") && appendHeader(list, "Accept:") && appendHeader(list, "Expect:");
}

struct Reception
{
    std::size_t limit = 0;
    std::string* body = nullptr;
    bool cut = false;     // bytes beyond the limit arrived
    bool stopped = false; // the transfer was ended here, at the limit
};

std::size_t receiveBody(char* data, std::size_t, std::size_t size, void* user)
{
    auto& reception = *static_cast<Reception*>(user);
    const auto room = reception.limit - reception.body->size();
    if (size > room) {
        reception.body->append(data, room);
        reception.cut = reception.limit > 0;
        reception.stopped = true;
        return 0; // ends the transfer: nothing more is read
    }
    reception.body->append(data, size);
    return size;
}

// Why a certificate was refused, from OpenSSL's verification result.
std::string certificateProblem(long verifyResult)
{
    switch (verifyResult) {
    case 1: // libcurl's own host-name check failed before it took OpenSSL's result (1: not verified yet)
    case 62:
        return "it does not name the server's host";
    case 9:
        return "it is not valid yet";
    case 10:
        return "it has expired";
    case 18:
        return "it is self-signed and not trusted";
    case 19:
        return "its chain ends in a self-signed certificate that is not trusted";
    case 20:
    case 21:
        return "no trusted authority issued it";
    default:
        return "verification error " + std::to_string(verifyResult);
    }
}

// A failure text that names neither the address nor its query.
std::string describeFailure(CURLcode code, CURL* easy, bool& secureRefusal)
{
    // Over the code's number: libcurl has about a hundred codes, and only
    // these have a text of their own.
    switch (static_cast<int>(code)) {
    case CURLE_OPERATION_TIMEDOUT:
        return "the request timed out";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "the host name could not be resolved";
    case CURLE_COULDNT_CONNECT:
        return "the connection was refused or could not be made";
    case CURLE_SEND_ERROR:
        return "the request could not be sent";
    case CURLE_RECV_ERROR:
        return "the reply could not be read";
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return "the reply ended early";
    case CURLE_WEIRD_SERVER_REPLY:
        return "the reply is not HTTP";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "a redirect leads to an address this transport does not follow";
    case CURLE_PEER_FAILED_VERIFICATION: {
        secureRefusal = true;
        long verifyResult = 0;
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        return "the server's certificate was refused: " + certificateProblem(verifyResult);
    }
    case CURLE_SSL_CONNECT_ERROR:
        secureRefusal = true;
        return "the secure connection could not be set up";
    case CURLE_SSL_CACERT_BADFILE:
        secureRefusal = true;
        return "the trusted certificates could not be read";
    default:
        return std::string("the transfer failed: ") + curl_easy_strerror(code);
    }
}

} // namespace

CurlHttpTransport::CurlHttpTransport() = default;

CurlHttpTransport::CurlHttpTransport(std::filesystem::path trustedCertificatesFile)
    : trustedCertificates(std::move(trustedCertificatesFile))
{}

HttpResponse CurlHttpTransport::perform(const HttpRequest& request, const std::atomic<bool>& cancelled)
{
    HttpResponse response;
    if (!isReachableAddress(request.address)) {
        response.failure = "the address is not a usable http or https address";
        return response;
    }
    if (!curlReady()) {
        response.failure = "the network library could not be initialised";
        return response;
    }

    // Declared first, so that it also covers the handles' clean-up (which may
    // still write to the connection).
    const PipeSignalBlock pipeSignalBlock;
    Easy easy(curl_easy_init());
    Multi multi(curl_multi_init());
    HeaderList headers;
    const bool sendsBody = !request.body.empty() || request.method == "POST";
    if (!easy || !multi || !makeHeaderList(request, sendsBody, headers)) {
        response.failure = "the request could not be prepared";
        return response;
    }

    Reception reception;
    reception.limit = request.maxBodyBytes;
    reception.body = &response.body;
    const bool secure = addressScheme(request.address) == "https";
    const long timeoutMs = std::max(request.timeoutMs, 1);

    CURL* e = easy.get();
    bool set = curl_easy_setopt(e, CURLOPT_URL, request.address.c_str()) == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https") == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L) == CURLE_OK;
    set =
        set && curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(std::max(request.maxRedirects, 0))) == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // A cancelled request does not wait for a name resolution in progress.
    set = set && curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs) == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs) == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (!trustedCertificates.empty())
        set = set && curl_easy_setopt(e, CURLOPT_CAINFO, trustedCertificates.c_str()) == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &receiveBody) == CURLE_OK;
    set = set && curl_easy_setopt(e, CURLOPT_WRITEDATA, &reception) == CURLE_OK;
    if (sendsBody) {
        set = set && curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) ==
                         CURLE_OK;
        set = set && curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.c_str()) == CURLE_OK;
    }
    if (request.method != "GET" && request.method != "POST")
        set = set && curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
    if (!set) {
        response.failure = "the request could not be prepared";
        return response;
    }

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
        response.failure = "the request could not be prepared";
        return response;
    }
    bool wasCancelled = false;
    int running = 1;
    while (running > 0) {
        if (cancelled.load(std::memory_order_acquire)) {
            wasCancelled = true;
            break;
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            break;
        if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, pollSliceMs, nullptr) != CURLM_OK)
            break;
    }

    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == e)
            result = message->data.result;
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi.get(), e);

    response.bodyCut = reception.cut;
    if (wasCancelled) {
        response = HttpResponse{};
        response.failure = "the request was cancelled";
        return response;
    }
    if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && reception.stopped) ||
        result == CURLE_TOO_MANY_REDIRECTS) {
        response.status = static_cast<int>(status);
        return response;
    }
    // A redirect that is not followed still reports its status.
    const bool refusedRedirect = result == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status < 400;
    bool secureRefusal = false;
    const auto failure = describeFailure(result, e, secureRefusal);
    response = HttpResponse{};
    response.status = refusedRedirect ? static_cast<int>(status) : 0;
    response.failure = failure;
    response.secureConnectionRefused = secureRefusal;
    return response;
}

} // namespace QV
