// vrb-webview-host: the plug-in's web page in WebKitGTK, in a process of its
// own so that no GTK or WebKit is loaded into the audio host.
//
//   vrb-webview-host <socket fd>
//
// The plug-in starts it with one end of a stream socket and talks to it in
// frames (FrameChannel.h) whose JSON header has a "type":
//   from the plug-in: "start" {socketWindow (the X window to embed the page
//     in), initialisationData (JSON text of an object), backend (the page
//     bridge's script), developerExtras, contentSecurityPolicy (empty:
//     none)}, "navigate" {url}, "bounds" {width, height} (the page's size in
//     pixels; 0 x 0 hides the page), "page" {text} (a message for the
//     page), "resource" {id, found, mime} with the file as body;
//   to the plug-in: "request" {id, path}, "message" {text} (from the page),
//     "loaded" {url}.
// Every member listed is required with its type (texts, booleans, id and
// socketWindow non-negative integers, width and height integers within an
// int); a frame that is not such an object is refused whole, with a line on
// stderr, and the program goes on. What it cannot send is left out the same
// way: a page message longer than the plug-in reads (maxPageMessageBytes), a
// frame whose header would be longer than a frame may carry (a request left
// out fails in the page). It exits when the socket closes or fails, or when
// its X connection closes (the plug-in frees the page's windows as the view
// goes); what waited for the page is dropped with a line on stderr either
// way.
//
// The page may show only juce://juce.backend/ (and about:blank; its frames
// also data: documents); other navigation and new windows are refused
// (PagePolicy.h), each with a line on stderr. Files under that origin come
// from the plug-in, answered asynchronously. The page's messages reach the
// plug-in only from the top frame of that origin: the native handler lives
// in a script world of its own, which only the top frame's bridge script
// enters (for documents under that origin alone), and that script passes on
// only messages its own window posted. No other document can post there, so
// a message is not checked against the address the view shows: one the
// page posted just before it navigated still arrives.
// No text from the plug-in or the page is ever evaluated: messages reach the
// page as the argument of one fixed function call, and the initialisation
// data enters the bridge script only as JSON written again by this program.
//
// The page's window is a child of the socket window. The plug-in makes no
// request on it: this program sizes it, maps it while the page is shown
// and unmaps it while hidden (the engine then stops drawing the page), and
// gives it the keyboard when it is clicked and when the host's window it
// is in comes back (PageFocus.h). Requests on it are made under an X error
// trap: the socket window may be destroyed at any time, and the program
// then ends, as it does when the socket closes. Should the program die,
// its windows stay until the plug-in frees them. Keys, clicks and the
// focus the page is told of go on to the page in the order they were made
// (see onInput and InputOrder.h), also while the window is hidden; what the
// user did before the plug-in hid the page or closed the socket is taken
// before the hide or the close, however late this program was
// (takeInputMadeBefore); a close that ends its X connection before it
// caught up is told in a line (onConnectionEnded).
//
// An input method that answers later than the key (IBus by default) hands
// the key's text to WebKit whenever its daemon replies, around that order:
// a name typed while the daemon was late was lost whole. The program asks
// IBus to answer each key before the next is taken (IBUS_ENABLE_SYNC_MODE),
// so the text is WebKit's before the order goes on. IBus's GTK module also
// has a key snooper of its own, which GTK calls before any widget and
// before this program's order: it handed each key to the daemon as it
// came, kept those the engine takes (a dead key, Compose and the letter
// after them) from the view, and the text they make reached the page at
// once, ahead of the keys still waiting in the order (a name typed while
// the daemon or the page was late came out with its accents first). The
// program turns that snooper off (IBUS_DISABLE_SNOOPER): IBus then sees a
// key when WebKit filters it, in its turn, and its text (the daemon's
// signal, which GLib dispatches from the main loop right after the key)
// reaches WebKit before the page's answer to the question after the key.
// IBus's module hands a widget's keys to its daemon only while it sees the
// daemon's name on the D-Bus session bus, as in a desktop session; without
// one, it hands them to GTK's own input method (dead keys and Compose by
// GTK's own table), in order all the same.
//
// When WebKit's web process ends (it crashed or was killed), the program
// loads the page again, which then asks the plug-in for its state as at
// its first load: half a second later while the page is shown, else as
// soon as it is shown again. A page whose process ends more than three
// times within a minute is not loaded again at once: the view shows a short
// message instead, and the page is loaded again when it is next shown.
// Until the new document is there, keys and clicks are dropped as they
// come, each lot with a line on stderr: the new web process may take many
// seconds to start on a busy machine (it needs about 2 s of CPU time before
// it starts the load), and nothing waits for it.
//
// Everything the page loads is under the content security policy of the
// "start" frame, as if each response carried it. Scripts may use the
// clipboard (document.execCommand "copy", "cut" and "paste"): the page's
// Paste menu entry needs it.

#include "editor/webview/FrameChannel.h"
#include "editor/webview/host/HostCores.h"
#include "editor/webview/host/InputOrder.h"
#include "editor/webview/host/PageFocus.h"
#include "editor/webview/host/PagePolicy.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glib-unix.h>
#include <unistd.h>

namespace {

using nlohmann::json;

constexpr const char* bridgeWorld = "vrb-bridge";
constexpr const char* handlerName = "__juce__";

// Passes the page's messages, posted by the top frame to itself, to the
// handler that only this world can see.
constexpr const char* bridgeWorldScript = R"(
window.addEventListener("message", (event) => {
    if (event.source !== window || typeof event.data !== "object" || event.data === null)
        return;
    const text = event.data.__vrbJuceMessage;
    if (typeof text === "string")
        window.webkit.messageHandlers.__juce__.postMessage(text);
});
)";

struct Host;

struct EventFree
{
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using EventCopy = std::unique_ptr<GdkEvent, EventFree>;

// What goes to the page in its order: a key, button, move, crossing or
// scroll of the view's, or (no event) the page told that it has or lost
// the keyboard.
struct PageInput
{
    EventCopy event;
    bool focused = false;
};

// The order's side of the view: it hands the view an event, and asks the
// page the question whose answer says WebKit has handled it.
struct ViewInput
{
    Host& host;
    void pass(const PageInput& input);
    void ask(std::uint64_t question);
    QV::InputOrderKind kindOf(const PageInput& input) const;
    bool canTake() const;
};

void onFocusChanged(Host& host, bool focused);
void onFocusTold(Host& host);

struct Host
{
    int fd = -1;
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    std::map<std::uint64_t, WebKitURISchemeRequest*> pendingRequests;
    std::uint64_t nextRequestId = 0;
    bool loadFailed = false; // the load in progress failed or was refused
    int xinputOpcode = -1;   // of the X Input extension, -1 without it
    // The page's address (the last navigation of the plug-in), whether the
    // plug-in gives it an area now, and what is to happen after its web
    // process ended.
    std::string pageUri;
    bool shown = false;
    bool loadWhenShown = false;
    guint reloadSource = 0;
    std::deque<gint64> processEnds; // g_get_monotonic_time of the last ends
    // Keys, pointer events and focus changes go on to the page one at a
    // time (InputOrder.h).
    ViewInput viewInput{*this};
    QV::InputOrder<PageInput, ViewInput> input{viewInput};
    bool passing = false;   // an event of the order is on its way into WebKit
    bool fromQueue = false; // GDK dispatches an event of its queue (a new one)
    // A focus change told and not yet taken by the plug: the question asked
    // after it waits, the last one here.
    bool telling = false;
    std::optional<std::uint64_t> questionAfterTelling;
    guint askAgainSource = 0;
    gint64 askedAt = 0; // g_get_monotonic_time of the last question asked
    // Events dropped while the page is gone, not yet told on stderr.
    std::size_t droppedWhileGone = 0;
    guint droppedLineSource = 0;
    QV::PageFocus focus{[this](bool focused) { onFocusChanged(*this, focused); }, [this] { onFocusTold(*this); }};
};

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

enum class Kind { text, flag, id, pixels, objectText };

struct Member
{
    const char* name;
    Kind kind;
};

// The members each frame from the plug-in must have.
const std::map<std::string, std::vector<Member>> frameMembers = {
    {"start",
     {{"socketWindow", Kind::id},
      {"initialisationData", Kind::objectText},
      {"backend", Kind::text},
      {"developerExtras", Kind::flag},
      {"contentSecurityPolicy", Kind::text}}},
    {"navigate", {{"url", Kind::text}}},
    {"bounds", {{"width", Kind::pixels}, {"height", Kind::pixels}}},
    {"page", {{"text", Kind::text}}},
    {"resource", {{"id", Kind::id}, {"found", Kind::flag}, {"mime", Kind::text}}},
};

bool hasKind(const json& value, Kind kind)
{
    switch (kind) {
    case Kind::text:
        return value.is_string();
    case Kind::flag:
        return value.is_boolean();
    case Kind::id:
        return value.is_number_unsigned();
    case Kind::pixels:
        if (value.is_number_unsigned())
            return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max());
        return value.is_number_integer() && value.get<std::int64_t>() >= std::numeric_limits<int>::min();
    case Kind::objectText:
        return value.is_string() && json::parse(value.get<std::string>(), nullptr, false).is_object();
    }
    return false;
}

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::text:
        return "a text";
    case Kind::flag:
        return "a boolean";
    case Kind::id:
        return "a non-negative integer";
    case Kind::pixels:
        return "an integer";
    case Kind::objectText:
        return "the JSON text of an object";
    }
    return "";
}

// Why the frame of `header` cannot be acted on, or nothing when it is an object with a
// known "type" and every member of that type has its kind.
std::optional<std::string> refusalOf(const json& header)
{
    if (!header.is_object())
        return "not a JSON object";
    const auto type = header.find("type");
    if (type == header.end() || !type->is_string())
        return "no \"type\" text";
    const auto members = frameMembers.find(type->get<std::string>());
    if (members == frameMembers.end())
        return "unknown type " + type->dump();
    for (const auto& member : members->second) {
        const auto value = header.find(member.name);
        if (value == header.end() || !hasKind(*value, member.kind))
            return type->dump() + " frame: \"" + member.name + "\" is not " + kindName(member.kind);
    }
    return std::nullopt;
}

// Sends a frame to the plug-in; false when it was not sent. The texts in it
// come from WebKit as UTF-8. A header longer than a frame may carry is left
// out with a line on stderr and the program goes on; it ends only when the
// socket fails.
bool send(Host& host, const json& header)
{
    const std::string text = header.dump();
    if (text.size() > QV::maxFrameHeaderBytes) {
        g_printerr("vrb-webview-host: a %s frame was not sent: its header of %zu bytes is longer than %u\n",
                   header["type"].dump().c_str(), text.size(), static_cast<unsigned>(QV::maxFrameHeaderBytes));
        return false;
    }
    if (!QV::writeFrame(host.fd, text)) {
        gtk_main_quit();
        return false;
    }
    return true;
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (!startsWith(uri, QV::pagepolicy::rootUrl)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "outside the page's origin");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const auto id = host.nextRequestId++;
    host.pendingRequests[id] = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    if (!send(host, {{"type", "request"}, {"id", id}, {"path", webkit_uri_scheme_request_get_path(request)}})) {
        host.pendingRequests.erase(id);
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "request not passed on");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        g_object_unref(request);
    }
}

void finishRequest(Host& host, const json& header, const std::vector<std::byte>& body)
{
    const auto found = host.pendingRequests.find(header["id"].get<std::uint64_t>());
    if (found == host.pendingRequests.end())
        return;
    WebKitURISchemeRequest* request = found->second;
    host.pendingRequests.erase(found);
    if (!header["found"].get<bool>()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    } else {
        GBytes* bytes = g_bytes_new(body.data(), body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
        const auto& mime = header["mime"].get_ref<const std::string&>();
        if (!mime.empty())
            webkit_uri_scheme_response_set_content_type(response, mime.c_str());
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }
    g_object_unref(request);
}

// The first characters of an address from the page, for a log line.
std::string shortened(const char* uri)
{
    const std::string text = uri != nullptr ? uri : "";
    return text.size() > 120 ? text.substr(0, 120) + "..." : text;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    using QV::pagepolicy::Request;
    const char* what = nullptr;
    const char* uri = nullptr;
    bool refused = false;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        refused = QV::pagepolicy::refuses(newWindow ? Request::newWindow : Request::navigation, uri);
        what = newWindow ? "a new window for" : "a navigation to";
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        refused = QV::pagepolicy::refuses(Request::response, uri,
                                          webkit_response_policy_decision_is_main_frame_main_resource(response));
        what = "a top document from";
    }
    if (!refused)
        return FALSE;
    g_printerr("vrb-webview-host: refused %s %s\n", what, shortened(uri).c_str());
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr; // no new windows
}

// The signal of the view that takes an event of this type.
const char* signalOf(GdkEventType type)
{
    static constexpr std::pair<GdkEventType, const char*> signals[] = {
        {GDK_KEY_PRESS, "key-press-event"},         {GDK_KEY_RELEASE, "key-release-event"},
        {GDK_BUTTON_PRESS, "button-press-event"},   {GDK_2BUTTON_PRESS, "button-press-event"},
        {GDK_3BUTTON_PRESS, "button-press-event"},  {GDK_BUTTON_RELEASE, "button-release-event"},
        {GDK_MOTION_NOTIFY, "motion-notify-event"}, {GDK_SCROLL, "scroll-event"},
        {GDK_ENTER_NOTIFY, "enter-notify-event"},   {GDK_LEAVE_NOTIFY, "leave-notify-event"},
    };
    for (const auto& [eventType, signal] : signals)
        if (eventType == type)
            return signal;
    return nullptr;
}

// An event goes to the view's own handler, WebKit's: not through
// gtk_widget_event, which drops an event whose window is not viewable.
// What the user did before the host hid the window (Ardour's close) is
// the page's all the same, at once, not at a show that may never come.
void ViewInput::pass(const PageInput& input)
{
    if (host.view == nullptr)
        return;
    if (!input.event) {
        host.telling = true;
        host.focus.tell(input.focused);
        return;
    }
    const char* signal = signalOf(input.event->type);
    if (signal == nullptr)
        return;
    host.passing = true;
    gboolean handled = FALSE;
    g_signal_emit_by_name(host.view, signal, input.event.get(), &handled);
    host.passing = false;
}

struct Question
{
    Host* host;
    std::uint64_t number;
};

#ifdef VRB_WEBVIEW_TEST_HOOKS
// In a build with tests alone, for the window test: the answer to every
// Nth question (N from VRB_WEBVIEW_LOSE_ANSWERS) is lost here, as one is
// with a web process that goes, so that asking again is seen to work.
bool losesAnswer(std::uint64_t question)
{
    static const std::uint64_t every = [] {
        const char* text = g_getenv("VRB_WEBVIEW_LOSE_ANSWERS");
        return text != nullptr ? g_ascii_strtoull(text, nullptr, 10) : 0;
    }();
    return every > 0 && question % every == 0;
}
#else
constexpr bool losesAnswer(std::uint64_t) { return false; }
#endif

// The page's answer: its web process has dispatched everything sent to it
// before the question, and WebKit has heard how each event was handled.
// An error is an answer too: a page that has no web process now has taken
// what it will ever take.
void onAnswer(GObject* view, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<Question> question(static_cast<Question*>(data));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    const bool failed = error != nullptr;
    if (error != nullptr)
        g_error_free(error);
    if (losesAnswer(question->number))
        return;
    auto& input = question->host->input;
    const bool awaiting = input.isAwaitingAnswer();
    const std::uint64_t awaited = input.awaitedQuestion();
    input.answered(question->number);
    // Answers come in order: a later one that lets the next event go means
    // the awaited one was lost (with the web process it went to). Not so
    // the errors WebKit gives every question pending when the web process
    // ends, the newest first.
    const bool released = awaiting && (!input.isAwaitingAnswer() || input.awaitedQuestion() != awaited);
    if (released && question->number > awaited && !failed)
        g_printerr("vrb-webview-host: the page's answer to question %llu was lost; question %llu, asked again, "
                   "answered\n",
                   static_cast<unsigned long long>(awaited), static_cast<unsigned long long>(question->number));
}

// How long an answer may be awaited before the page is asked again. An
// answer lost with a web process that went (or that WebKit moved the page
// away from) would otherwise hold every key and click after it until the
// page next went; the page there now answers the question asked again, and
// that answer says all before it was handled (InputOrder.h). Nothing goes
// on sooner for it.
constexpr guint askAgainAfterMs = 1000;

gboolean onAnswerOverdue(gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    if (!host.input.isAwaitingAnswer()) {
        host.askAgainSource = 0;
        return G_SOURCE_REMOVE;
    }
    // A question waits behind a focus change not yet taken: not asked yet,
    // nor overdue. Nor is one asked less than a while ago.
    if (!host.telling && g_get_monotonic_time() - host.askedAt >= askAgainAfterMs * gint64{1000})
        host.input.askAgain();
    return G_SOURCE_CONTINUE;
}

// WebKit sends the script to the web process after every event it was given
// before, and the web process runs it in the bridge's world, where the page
// cannot see it. After a focus change, it is asked once the plug has taken
// the change (onFocusTold).
void ViewInput::ask(std::uint64_t question)
{
    if (host.view == nullptr)
        return; // the page went with the window: nothing comes any more
    if (host.askAgainSource == 0)
        host.askAgainSource = g_timeout_add(askAgainAfterMs / 4, onAnswerOverdue, &host);
    if (host.telling) {
        host.questionAfterTelling = question;
        return;
    }
    host.askedAt = g_get_monotonic_time();
    webkit_web_view_evaluate_javascript(host.view, "0", -1, bridgeWorld, nullptr, nullptr, onAnswer,
                                        new Question{&host, question});
}

QV::InputOrderKind ViewInput::kindOf(const PageInput& input) const
{
    if (!input.event)
        return QV::InputOrderKind::other;
    if (input.event->type == GDK_BUTTON_PRESS)
        return QV::InputOrderKind::plainPress;
    if (input.event->type == GDK_2BUTTON_PRESS || input.event->type == GDK_3BUTTON_PRESS)
        return QV::InputOrderKind::multiplePress;
    if (input.event->type == GDK_MOTION_NOTIFY)
        return QV::InputOrderKind::move;
    return QV::InputOrderKind::other;
}

// The view takes events once it has a window, shown or not (pass).
bool ViewInput::canTake() const { return host.view != nullptr && gtk_widget_get_realized(GTK_WIDGET(host.view)); }

// The plug took the change told: the question after it is asked now.
void onFocusTold(Host& host)
{
    host.telling = false;
    if (const auto question = std::exchange(host.questionAfterTelling, std::nullopt))
        host.viewInput.ask(*question);
}

constexpr const char* goneWhy = "the page's web process ended, no new page yet";

// Tells on stderr of the events dropped while the page is gone, in one line
// for those that came together.
void tellDroppedWhileGone(Host& host)
{
    if (host.droppedLineSource != 0)
        g_source_remove(host.droppedLineSource);
    host.droppedLineSource = 0;
    if (host.droppedWhileGone > 0)
        g_printerr("vrb-webview-host: %zu keys and pointer events dropped: %s\n", host.droppedWhileGone, goneWhy);
    host.droppedWhileGone = 0;
}

gboolean onDroppedLineDue(gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    host.droppedLineSource = 0;
    tellDroppedWhileGone(host);
    return G_SOURCE_REMOVE;
}

// The page went (`why`): what waits for it is dropped, with a line on
// stderr when there was any; `gone`: until a new page is up, so is what
// arrives. The plug hears the focus that holds now.
void dropInput(Host& host, const char* why, bool gone = false)
{
    if (const auto dropped = gone ? host.input.pageGone() : host.input.drop(); dropped > 0)
        g_printerr("vrb-webview-host: %zu keys and pointer events dropped: %s\n", dropped, why);
    host.telling = false;
    host.questionAfterTelling.reset();
    host.focus.catchUp();
}

// An event or focus change for the page, in its turn; dropped while the
// page is gone, with a line on stderr a moment later for all that came.
void arrive(Host& host, PageInput input)
{
    if (host.input.arrive(std::move(input)))
        return;
    ++host.droppedWhileGone;
    if (host.droppedLineSource == 0)
        host.droppedLineSource = g_timeout_add(100, onDroppedLineDue, &host);
    host.focus.catchUp();
}

// The page is to hear that it has (or lost) the keyboard, after what the
// user did before.
void onFocusChanged(Host& host, bool focused) { arrive(host, PageInput{nullptr, focused}); }

// GDK's events reach GTK through here: what is dispatched meanwhile is new
// input from the user (or a key an input method put back in GDK's queue),
// not a key WebKit hands back.
void dispatchEvent(GdkEvent* event, gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    const bool outer = std::exchange(host.fromQueue, true);
    gtk_main_do_event(event);
    host.fromQueue = outer;
}

// What the user did before the plug-in sent its frame and this program
// has not yet taken (it was late: stopped, or waiting for its input
// method) goes into the input order now, ahead of what the frame does.
// The plug-in hides the page once the host's window is off the screen,
// which the X server told after every key and click made before it; so a
// round trip to the server brings in each such event, and GDK's queue is
// then dispatched to its end. Taken after the hide instead, a key reached a
// window GTK no longer delivers keys to, and was lost with the Save after
// it. At the socket's end, the line of what the close drops counts all of
// it. Whatever the events do meanwhile may end the page's window: the
// caller looks again.
void takeInputMadeBefore(Host& host)
{
    GdkDisplay* display = gdk_display_get_default();
    XSync(GDK_DISPLAY_XDISPLAY(display), False);
    while (GdkEvent* event = gdk_display_get_event(display)) {
        dispatchEvent(event, &host);
        gdk_event_free(event);
    }
}

// A key WebKit hands back while the page's window is not shown (the host
// hid it with input held, which goes on to the page meanwhile): GTK drops a
// key press whose window is not viewable before it reaches the view. But
// WebKit, having handed it back, forwards the next key press it is given
// to the view's parents instead of the page, and the letter after a Shift
// was lost. So the key is given to the view here, as GTK would have given
// it, and goes no further (a hidden plug has no embedder to pass it to).
gint onKeyHandedBack(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    if (host.fromQueue || host.passing || host.view == nullptr || event->type != GDK_KEY_PRESS ||
        (event->window != nullptr && gdk_window_is_viewable(event->window)))
        return FALSE;
    host.passing = true;
    gboolean handled = FALSE;
    g_signal_emit_by_name(host.view, "key-press-event", event, &handled);
    host.passing = false;
    return TRUE;
}

// Every key, button, move, crossing and scroll of the view comes here
// first, and goes on to WebKit in its order (InputOrder.h). Two kinds go
// straight on: an event the order itself passes, and a key WebKit hands
// back because the page did not take it (a modifier alone, a key with no
// field focused). WebKit sends such a key through GTK once more, for the
// view's parents, from its own message handling: never from GDK's queue,
// which is where every key the user types comes from. So two presses of
// one key in one millisecond are two keys, each in its place.
gboolean onInput(GtkWidget*, GdkEvent* event, gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    if (host.passing)
        return FALSE;
    if ((event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) && !host.fromQueue)
        return FALSE;
    arrive(host, PageInput{EventCopy(gdk_event_copy(event))});
    return TRUE;
}

// Only a load that succeeded is reported: a refused navigation ends as a
// failed load, and the page shown stays the one loaded before. What waits
// for the page is dropped when a load starts, and again when the new
// document takes the old one's place: WebKit may load it in another web
// process, and a question sent meanwhile went to the page that is gone
// from the old one, whose answer may never come. A page whose web process
// ended is back then too: what the user does from there on goes to it.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        host.loadFailed = false;
        dropInput(host, "a new page loads");
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        dropInput(host, "the new page replaced the old");
        tellDroppedWhileGone(host);
        host.input.pageUp();
    }
    if (event != WEBKIT_LOAD_FINISHED || host.loadFailed)
        return;
    const char* uri = webkit_web_view_get_uri(view);
    send(host, {{"type", "loaded"}, {"url", uri != nullptr ? uri : ""}});
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data)
{
    static_cast<Host*>(data)->loadFailed = true;
    return FALSE;
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    gchar* text = jsc_value_to_string(value);
    const std::size_t bytes = std::strlen(text);
    if (bytes > QV::maxPageMessageBytes)
        g_printerr("vrb-webview-host: a message from the page was not sent: %zu bytes, more than %u\n", bytes,
                   static_cast<unsigned>(QV::maxPageMessageBytes));
    else
        send(host, {{"type", "message"}, {"text", std::string(text, bytes)}});
    g_free(text);
}

// Maps the page's window in the socket window; no embedder does it for
// this program.
void mapPage(Host& host)
{
    GdkWindow* window = gtk_widget_get_window(host.plug);
    if (window == nullptr)
        return;
    GdkDisplay* display = gdk_window_get_display(window);
    gdk_x11_display_error_trap_push(display);
    XMapWindow(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window));
    gdk_x11_display_error_trap_pop_ignored(display);
}

// A click in the page gives it the keyboard (PageFocus.h). A press the
// order passes on now was made earlier, and took the focus then: taken
// again now, it would take the keyboard from wherever the user has gone
// since.
gboolean onButtonPress(GtkWidget*, GdkEventButton*, gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    if (!host.passing)
        host.focus.clicked();
    return FALSE;
}

constexpr std::size_t maxProcessEndsPerMinute = 3;

// What the view shows instead of a page whose web process keeps ending.
constexpr const char* stoppedPage =
    "<!DOCTYPE html><html><body style=\"margin:0;height:100vh;display:flex;align-items:center;"
    "justify-content:center;background:#1c1d1f;color:#b0b0b0;font:15px sans-serif\">"
    "The page has stopped. It is loaded again when the window is next shown.</body></html>";

void loadPage(Host& host)
{
    if (host.reloadSource != 0)
        g_source_remove(host.reloadSource);
    host.reloadSource = 0;
    host.loadWhenShown = false;
    if (host.view != nullptr && !host.pageUri.empty())
        webkit_web_view_load_uri(host.view, host.pageUri.c_str());
}

gboolean onReloadDue(gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    host.reloadSource = 0;
    if (host.shown)
        loadPage(host);
    else
        host.loadWhenShown = true;
    return G_SOURCE_REMOVE;
}

// WebKit's web process ended: the page is gone until it is loaded again,
// and what the user does until its new document is committed is dropped
// (InputOrder.h).
void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    dropInput(host, "the page's web process ended", true);
    const gint64 now = g_get_monotonic_time();
    host.processEnds.push_back(now);
    while (host.processEnds.front() < now - 60 * G_USEC_PER_SEC)
        host.processEnds.pop_front();
    const bool tooOften = host.processEnds.size() > maxProcessEndsPerMinute;
    g_printerr("vrb-webview-host: the page's web process ended (%s); %s\n",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed or killed",
               tooOften ? "it ended too often, the page is loaded again when next shown" : "the page is loaded again");
    if (tooOften) {
        host.processEnds.clear();
        if (host.reloadSource != 0)
            g_source_remove(host.reloadSource);
        host.reloadSource = 0;
        webkit_web_view_load_html(host.view, stoppedPage, "about:blank");
        host.loadWhenShown = true;
    } else if (host.shown) {
        if (host.reloadSource == 0)
            host.reloadSource = g_timeout_add(500, onReloadDue, &host);
    } else {
        host.loadWhenShown = true;
    }
}

// The page's window is shown: the host's top-level it is in now is
// watched, and what waited for the view to have a window goes on.
gboolean onPlugMapped(GtkWidget*, GdkEvent*, gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    host.focus.mapped();
    host.input.resume();
    return FALSE;
}

void onPlugRealized(GtkWidget* plug, gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    host.focus.attach(plug, host.xinputOpcode);
}

// The socket window was destroyed, and the page's window with it.
void onPlugDestroyed(GtkWidget*, gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    host.focus.detach();
    host.plug = nullptr;
    dropInput(host, "the window closed");
    host.view = nullptr;
    gtk_main_quit();
}

void start(Host& host, const json& header)
{
    if (host.view != nullptr)
        return;
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "juce");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "juce");
    webkit_web_context_register_uri_scheme(context, "juce", onSchemeRequest, &host, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const char* const allowList[] = {"juce://juce.backend/*", nullptr};
    // The bridge of the page's own world: the backend, given the transport
    // that posts to the top window and the initialisation data (an object,
    // written again as JSON in its order, every character beyond ASCII
    // escaped).
    const auto initialisationData = nlohmann::ordered_json::parse(header["initialisationData"].get<std::string>());
    const std::string pageScript =
        header["backend"].get<std::string>() +
        "\nwindow.__JUCE__ = vrbCreateJuceBackend((text) => window.postMessage({ __vrbJuceMessage: text }, \"*\"), " +
        initialisationData.dump(-1, ' ', true) + ");\n";
    WebKitUserScript* script = webkit_user_script_new(pageScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    WebKitUserScript* bridge =
        webkit_user_script_new_for_world(bridgeWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridgeWorld, allowList, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    g_signal_connect(content, "script-message-received::__juce__", G_CALLBACK(onScriptMessage), &host);
    webkit_user_content_manager_register_script_message_handler_in_world(content, handlerName, bridgeWorld);

    const auto& policy = header["contentSecurityPolicy"].get_ref<const std::string&>();
    host.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             content, "default-content-security-policy",
                                             policy.empty() ? nullptr : policy.c_str(), nullptr));
    g_object_unref(context);
    g_object_unref(content);

    // Black, as the socket window, until the page has drawn itself.
    const GdkRGBA black{0.0, 0.0, 0.0, 1.0};
    webkit_web_view_set_background_color(host.view, &black);

    WebKitSettings* settings = webkit_web_view_get_settings(host.view);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, header["developerExtras"].get<bool>());
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

    g_signal_connect(host.view, "decide-policy", G_CALLBACK(onDecidePolicy), &host);
    g_signal_connect(host.view, "create", G_CALLBACK(onCreate), &host);
    g_signal_connect(host.view, "load-changed", G_CALLBACK(onLoadChanged), &host);
    g_signal_connect(host.view, "load-failed", G_CALLBACK(onLoadFailed), &host);

    g_signal_connect(host.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &host);

    g_signal_connect(host.view, "button-press-event", G_CALLBACK(onButtonPress), &host);
    for (const char* signal : {"key-press-event", "key-release-event", "button-press-event", "button-release-event",
                               "motion-notify-event", "scroll-event", "enter-notify-event", "leave-notify-event"})
        g_signal_connect(host.view, signal, G_CALLBACK(onInput), &host);

    // Hidden until the plug-in gives the page its size.
    host.plug = gtk_plug_new(static_cast<Window>(header["socketWindow"].get<std::uint64_t>()));
    g_signal_connect(host.plug, "destroy", G_CALLBACK(onPlugDestroyed), &host);
    g_signal_connect(host.plug, "realize", G_CALLBACK(onPlugRealized), &host);
    g_signal_connect_after(host.plug, "map-event", G_CALLBACK(onPlugMapped), &host);
    gtk_container_add(GTK_CONTAINER(host.plug), GTK_WIDGET(host.view));
    gtk_widget_show(GTK_WIDGET(host.view));
}

void handle(Host& host, const QV::Frame& frame)
{
    const auto header = json::parse(frame.header, nullptr, false);
    if (const auto refusal = refusalOf(header)) {
        g_printerr("vrb-webview-host: refused a frame: %s\n", refusal->c_str());
        return;
    }
    const auto& type = header["type"].get_ref<const std::string&>();
    if (type == "start") {
        start(host, header);
    } else if (host.view == nullptr) {
        return;
    } else if (type == "navigate") {
        const auto& url = header["url"].get_ref<const std::string&>();
        if (QV::pagepolicy::isOurPage(url.c_str())) {
            host.pageUri = url;
            loadPage(host);
        }
    } else if (type == "bounds") {
        const int width = header["width"].get<int>();
        const int height = header["height"].get<int>();
        host.shown = width > 0 && height > 0;
        if (!host.shown) {
            // After what the user did before (InputOrder.h takes it on to
            // the page, hidden or not).
            takeInputMadeBefore(host);
            if (host.plug != nullptr)
                gtk_widget_hide(host.plug);
        } else {
            // Exactly this size: a page loaded while shown (again, after its
            // web process ended) makes GTK size the window to the page's
            // contents otherwise.
            GdkGeometry size{};
            size.min_width = size.max_width = width;
            size.min_height = size.max_height = height;
            gtk_window_set_geometry_hints(GTK_WINDOW(host.plug), nullptr, &size,
                                          static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
            gtk_window_resize(GTK_WINDOW(host.plug), width, height);
            gtk_widget_show(host.plug);
            mapPage(host);
            if (host.loadWhenShown)
                loadPage(host);
        }
    } else if (type == "page") {
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "text", "s", header["text"].get_ref<const std::string&>().c_str());
        webkit_web_view_call_async_javascript_function(host.view, "window.__JUCE__.backend.emitByBackend(text);", -1,
                                                       g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
    } else if (type == "resource") {
        finishRequest(host, header, frame.body);
    }
}

gboolean onSocket(gint fd, GIOCondition, gpointer data)
{
    auto& host = *static_cast<Host*>(data);
    QV::Frame frame;
    if (!QV::readFrame(fd, frame)) {
        takeInputMadeBefore(host);
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    handle(host, frame);
    return G_SOURCE_CONTINUE;
}

// The program's one Host, for the X connection's end (which has no data).
Host* theHost = nullptr;

// The plug-in frees this program's windows when its view closes, ending the
// program's X connection with them, whether or not the program has caught
// up: late (busy, or waiting for its input method), it then loses the keys
// and clicks the page had not yet taken, and those the server still held
// for it it never sees; and GDK's own handler would end it before it reads
// the socket's end, with nothing said. Nothing can be asked of the display
// any more: what waited (the event the page was given and has not answered
// for among it) is dropped with its line, as at any close, and the program
// ends.
int onConnectionEnded(Display*)
{
    if (theHost != nullptr) {
        auto& input = theHost->input;
        tellDroppedWhileGone(*theHost);
        const std::size_t unanswered = input.isAwaitingAnswer() ? 1 : 0;
        if (const std::size_t dropped = unanswered + input.drop(); dropped > 0)
            g_printerr("vrb-webview-host: %zu keys and pointer events dropped: the window closed before the page "
                       "took them (its X connection ended; any the server still held are lost too)\n",
                       dropped);
    }
    _exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // Before any library starts a thread or moves one (see HostCores.h): a
    // program that has left the host's cores may not end when killed.
    if (!QV::keepToTheHostsCores())
        g_printerr("vrb-webview-host: cannot keep to the host's cores; a busy machine may delay its end\n");
    // Before GTK loads an input method: IBus answers each key before the
    // next is taken, and sees it only when WebKit filters it, in the
    // order, not in a key snooper of its own as the key comes (see the top
    // of this file).
    g_setenv("IBUS_ENABLE_SYNC_MODE", "1", TRUE);
    g_setenv("IBUS_DISABLE_SNOOPER", "1", TRUE);
    Host host;
    host.fd = std::atoi(argv[1]);
    if (host.fd < 0 || !gtk_init_check(&argc, &argv))
        return 1;
    gdk_event_handler_set(dispatchEvent, &host, nullptr);
    theHost = &host;
    XSetIOErrorHandler(onConnectionEnded);
    // GTK's one hook that sees a key before its check of the window.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_key_snooper_install(onKeyHandedBack, &host);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // Should this program die, its windows stay until the plug-in frees
    // them: a host (GTK 2's pointer tracking, for one) that walks its window
    // tree must never find a window gone between two of its requests, which
    // its X error handler would end it for. Ending normally, the program
    // takes its windows with it.
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &host.xinputOpcode, &event, &error))
        host.xinputOpcode = -1;
    XSetCloseDownMode(display, RetainTemporary);
    g_unix_fd_add(host.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onSocket, &host);
    gtk_main();
    if (host.reloadSource != 0)
        g_source_remove(host.reloadSource);
    if (host.askAgainSource != 0)
        g_source_remove(host.askAgainSource);
    tellDroppedWhileGone(host);
    dropInput(host, "the window closed");
    host.view = nullptr;
    for (auto& [id, request] : host.pendingRequests)
        g_object_unref(request);
    XSetCloseDownMode(display, DestroyAll);
    XSync(display, False);
    ::close(host.fd);
    return 0;
}
