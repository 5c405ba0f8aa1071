/*
 * Checks a WebView, and the browser component built on it, against a fake peer that takes the
 * place of a browser engine. The fixture's options carry a factory that shares one record with the
 * peer: the setup, navigations, areas and messages the view gives its engine are read there, and
 * the tests play the page by calling back through the same record. Since the fixture holds the
 * record too, it can still be read after the view is gone. Views are built in the test bodies, so
 * they end before the fixture does.
 */
#include "../FakeWebViewPeer.h"

#include "editor/JuceWebBrowserComponent.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace web_view_test {

namespace {

using QV::WebView;
using QV::testing::FakePeerRecord;
using QV::testing::FakeWebViewPeer;

struct WebViewTest : ::testing::Test
{
    // Declared first, so JUCE is up before the other member exists and is shut down after it has
    // gone.
    juce::ScopedJuceInitialiser_GUI juce;
    std::shared_ptr<FakePeerRecord> record = std::make_shared<FakePeerRecord>();

    // A new set of options at each call, but the same record: views built one after another in a
    // test write to the same place.
    WebView::Options options() const { return WebView::Options().withPeer(FakeWebViewPeer::factory(record)); }

    juce::var message(size_t index) const
    {
        // An EXPECT does not leave the function, so the index is tested again below: a missing
        // message gives a void value and a failed test instead of a read past the end.
        EXPECT_LT(index, record->messagesToPage.size());
        return index < record->messagesToPage.size() ? juce::JSON::parse(record->messagesToPage[index]) : juce::var();
    }
};

// A key given twice gathers its values in call order, here "win" then "linux"; a key given once
// still arrives as an array, of one element.
TEST_F(WebViewTest, HandsThePageItsInitialisationDataAsArraysInOrder)
{
    WebView view(options()
                     .withInitialisationData("osName", "win")
                     .withInitialisationData("productCode", "VRB")
                     .withInitialisationData("osName", "linux"));
    // Nothing but the constructor has run, so building the view is what starts the engine, and the
    // data must be in the setup by then.
    ASSERT_EQ(record->starts, 1);
    const auto data = juce::JSON::parse(record->setup.initialisationDataJson);
    ASSERT_TRUE(data["osName"].isArray());
    ASSERT_EQ(data["osName"].size(), 2);
    EXPECT_EQ(data["osName"][0].toString(), "win");
    EXPECT_EQ(data["osName"][1].toString(), "linux");
    ASSERT_EQ(data["productCode"].size(), 1);
    EXPECT_EQ(data["productCode"][0].toString(), "VRB");
}

TEST_F(WebViewTest, NativeGetsTheArgumentsAndItsAnswerReachesThePageOnce)
{
    // A copy of the completion that outlives the native's call, so that the test can answer later,
    // and twice.
    WebView::NativeFunctionCompletion kept;
    juce::Array<juce::var> received;
    WebView view(options().withNativeFunction("sum", [&](const juce::Array<juce::var>& args, auto completion) {
        received = args;
        kept = completion;
    }));
    record->callNative("sum", R"([1, "two", {"three": 3}])", 7);
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(static_cast<int>(received[0]), 1);
    EXPECT_EQ(received[1].toString(), "two");
    EXPECT_EQ(static_cast<int>(received[2]["three"]), 3);
    EXPECT_TRUE(record->messagesToPage.empty()); // answered later

    // The text "true", not the boolean: JUCE turns a boolean true into "1", so the check of the
    // result below would fail if the string lost its type on the way. The second answer must be
    // dropped, since a promise settles once.
    kept(juce::var("true"));
    kept(juce::var("again"));
    ASSERT_EQ(record->messagesToPage.size(), 1u);
    const auto answer = message(0);
    EXPECT_EQ(answer["eventId"].toString(), "__juce__complete");
    EXPECT_EQ(static_cast<int>(answer["payload"]["promiseId"]), 7);
    EXPECT_EQ(answer["payload"]["result"].toString(), "true");
}

TEST_F(WebViewTest, CompletionAfterTheViewIsGoneReachesNothing)
{
    // Declared outside the inner block, so the completion outlives the view it came from. Calling
    // it then must neither touch the destroyed view nor send anything.
    WebView::NativeFunctionCompletion kept;
    {
        WebView view(options().withNativeFunction("later", [&](const auto&, auto completion) { kept = completion; }));
        record->callNative("later", "[]", 1);
    }
    EXPECT_FALSE(record->peerAlive);
    kept(juce::var(true));
    EXPECT_TRUE(record->messagesToPage.empty());
}

// A call to a name nobody registered is answered under its own id, 4, instead of being left open.
// A result that is null or left out both read as void here.
TEST_F(WebViewTest, UnknownNativeIsAnsweredWithNoValue)
{
    WebView view(options());
    record->callNative("missing", "[]", 4);
    ASSERT_EQ(record->messagesToPage.size(), 1u);
    EXPECT_EQ(static_cast<int>(message(0)["payload"]["promiseId"]), 4);
    EXPECT_TRUE(message(0)["payload"]["result"].isVoid());
}

TEST_F(WebViewTest, DropsPageMessagesThatAreMalformedTooDeepOrTooLarge)
{
    int calls = 0;
    WebView view(options().withNativeFunction("f", [&](const auto&, auto completion) {
        ++calls;
        completion(juce::var());
    }));
    // Reaches the limit by its own brackets alone; the objects around it in a message only add to
    // that.
    const juce::String tooDeep = juce::String::repeatedString("[", WebView::maxPageMessageDepth) +
                                 juce::String::repeatedString("]", WebView::maxPageMessageDepth);
    // The x's alone fill the limit, so the quotes and the message around them push it over.
    const juce::String tooLarge = "\"" + juce::String::repeatedString("x", WebView::maxPageMessageBytes) + "\"";
    // One defect each: no JSON, an array for the message, params that are a number, an id that is
    // a string, too much nesting, too many bytes. Where there is an id, it comes after the name,
    // so these refusals send no error answer either.
    const juce::String badMessages[] = {
        "not json",
        "[1, 2]",
        R"({"eventId": "__juce__invoke", "payload": {"name": "f", "params": 3, "resultId": 1}})",
        R"({"eventId": "__juce__invoke", "payload": {"name": "f", "params": [], "resultId": "1"}})",
        R"({"eventId": "__juce__invoke", "payload": {"name": "f", "params": [], "resultId": 1, "x": )" + tooDeep + "}}",
        R"({"eventId": "__juce__invoke", "payload": {"name": "f", "params": [)" + tooLarge + R"(], "resultId": 1}})",
    };
    for (const auto& text : badMessages)
        record->client->messageFromPage(text);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(record->messagesToPage.empty());

    // One level less than the limit, and brackets inside strings, pass.
    const juce::String deepEnough = juce::String::repeatedString("[", WebView::maxPageMessageDepth - 3) +
                                    juce::String::repeatedString("]", WebView::maxPageMessageDepth - 3);
    // The second argument is a string of eight opening brackets that nothing closes. Counted as
    // nesting instead of text, they would leave the message unbalanced.
    record->callNative("f", "[" + deepEnough + ", \"[[[[{{{{\"]", 2);
    EXPECT_EQ(calls, 1);
}

// The page's bridge writes each call with its result id first: a call whose
// message is refused is still answered, with an error, so that the page's
// call fails instead of waiting for ever.
TEST_F(WebViewTest, ARefusedCallInTheBridgesFormIsAnsweredWithAnError)
{
    int calls = 0;
    WebView view(options().withNativeFunction("f", [&](const auto&, auto completion) {
        ++calls;
        completion(juce::var());
    }));
    // Stops right where the id belongs, so each case below begins with its id.
    const juce::String call = R"({"eventId":"__juce__invoke","payload":{"resultId":)";
    const juce::String tooDeep = juce::String::repeatedString("[", WebView::maxPageMessageDepth) +
                                 juce::String::repeatedString("]", WebView::maxPageMessageDepth);
    // Each id can be read before the defect is met. In turn: half of a surrogate pair (the raw
    // literal keeps the escape for the JSON reader), a number beyond the largest double of about
    // 1.8e308, too much nesting, and text after the end of a complete message.
    const std::pair<juce::String, int> refused[] = {
        {call + R"(7,"name":"f","params":["\ud800"]}})", 7},
        {call + R"(8,"name":"f","params":[1e309]}})", 8},
        {call + R"(9,"name":"f","params":[)" + tooDeep + "]}}", 9},
        {call + R"(10,"name":"f","params":[]}} trailing)", 10},
    };
    for (const auto& [text, id] : refused) {
        SCOPED_TRACE(text.substring(0, 80));
        // Emptied for each case, so that message(0) is the answer to this text and not to the one
        // before.
        record->messagesToPage.clear();
        record->client->messageFromPage(text);
        ASSERT_EQ(record->messagesToPage.size(), 1u);
        EXPECT_EQ(message(0)["eventId"].toString(), "__juce__complete");
        EXPECT_EQ(static_cast<int>(message(0)["payload"]["promiseId"]), id);
        EXPECT_TRUE(message(0)["payload"]["error"].toString().startsWith("refused: "));
        // An answer carries an error or a result, not both, so the page can tell a refused call
        // from one that returned nothing.
        EXPECT_FALSE(message(0)["payload"].hasProperty("result"));
    }
    // Not the bridge's form, or no id that can be read: no answer.
    record->messagesToPage.clear();
    // A quoted id, an id of sixteen digits, which is more than a 32-bit int holds, and a plain id
    // 3 that comes after the name. The texts are broken JSON as well, so none of them can pass as
    // a call.
    for (const juce::String& text :
         {call + R"("7","name":"f"]}})", call + R"(1234567890123456,"name":[}})",
          juce::String(R"({"eventId":"__juce__invoke","payload":{"name":"f","resultId":3,[)")})
        record->client->messageFromPage(text);
    EXPECT_TRUE(record->messagesToPage.empty());
    EXPECT_EQ(calls, 0);
}

TEST_F(WebViewTest, EventsReachThePageOnlyWhileVisible)
{
    WebView view(options());
    auto* object = new juce::DynamicObject();
    object->setProperty("index", 3);
    object->setProperty("value", 0.25);
    // The var shares ownership of the reference-counted object, so the bare new above needs no
    // delete.
    const juce::var payload(object);

    // A JUCE component starts out hidden. This event is dropped, not queued: after the view is
    // shown, the count is 1, not 2.
    view.emitEventIfBrowserIsVisible("juce::param", payload);
    EXPECT_TRUE(record->messagesToPage.empty());

    view.setVisible(true);
    view.emitEventIfBrowserIsVisible("juce::param", payload);
    ASSERT_EQ(record->messagesToPage.size(), 1u);
    EXPECT_EQ(message(0)["eventId"].toString(), "juce::param");
    EXPECT_EQ(static_cast<int>(message(0)["payload"]["index"]), 3);
    // 0.25 is exact in binary, so it can be compared for equality after its trip through JSON.
    EXPECT_EQ(static_cast<double>(message(0)["payload"]["value"]), 0.25);

    view.setVisible(false);
    view.emitEventIfBrowserIsVisible("juce::param", payload);
    EXPECT_EQ(record->messagesToPage.size(), 1u);
}

// The last area given to the peer must be empty unless the view is both visible and has a size.
// Showing, hiding and resizing each have to bring it up to date, whichever comes last.
TEST_F(WebViewTest, PageHasAnAreaOnlyWhileVisibleWithOne)
{
    WebView view(options());
    view.setBounds(0, 0, 817, 322);
    EXPECT_EQ(record->bounds.back(), juce::Rectangle<int>());
    view.setVisible(true);
    EXPECT_EQ(record->bounds.back(), juce::Rectangle<int>(0, 0, 817, 322));
    view.setBounds(0, 0, 0, 0);
    EXPECT_TRUE(record->bounds.back().isEmpty());
    view.setBounds(0, 0, 545, 226);
    view.setVisible(false);
    EXPECT_EQ(record->bounds.back(), juce::Rectangle<int>());
}

// Shown: visible, and the engine shows the page on the screen (a host may
// withdraw or minimise its window without telling the plug-in).
TEST_F(WebViewTest, PageIsShownOnlyWhileVisibleAndOnTheScreen)
{
    WebView view(options());
    EXPECT_FALSE(view.isPageShown());
    view.setVisible(true);
    EXPECT_TRUE(view.isPageShown());
    // Changed in the record without a word to the view, so isPageShown has to ask the peer at each
    // call and cannot rely on a remembered answer.
    record->showing = false;
    EXPECT_FALSE(view.isPageShown());
    record->showing = true;
    view.setVisible(false);
    EXPECT_FALSE(view.isPageShown());
}

// When the engine ends (it crashed or was killed), the view shows a short
// message in its place; before, it draws nothing of its own.
TEST_F(WebViewTest, ShowsAMessageOnceTheEngineHasEnded)
{
    WebView view(options());
    view.setBounds(0, 0, 817, 322);
    view.setVisible(true);
    // Paints the view into an image, which needs no window, and counts the pixels brighter than
    // half.
    const auto lightPixels = [&view] {
        const auto image = view.createComponentSnapshot(view.getLocalBounds());
        int light = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y).getBrightness() > 0.5f)
                    ++light;
        return light;
    };
    EXPECT_EQ(lightPixels(), 0);
    record->endEngine();
    // Only a lower bound, since the number of pixels the letters cover depends on the font.
    EXPECT_GT(lightPixels(), 100);
}

TEST_F(WebViewTest, BrowserComponentNavigatesAndShowsItselfWhenThePageHasLoaded)
{
    QV::JuceWebBrowserComponent browser(options());
    browser.goToURL(QV::JuceWebBrowserComponent::getRootURL());
    ASSERT_EQ(record->navigations.size(), 1u);
    EXPECT_EQ(record->navigations[0], "juce://juce.backend/");
    // Loading has only been asked for; the component stays hidden until the engine reports the
    // page as loaded.
    EXPECT_FALSE(browser.isVisible());
    record->finishLoading("juce://juce.backend/");
    EXPECT_TRUE(browser.isVisible());
}

TEST_F(WebViewTest, EngineGetsThePolicyAndDeveloperExtrasOnlyInADebugBuild)
{
    // No policy and an empty one are different cases: the first gives the default, the second
    // reaches the engine as empty.
    struct Case
    {
        std::optional<juce::String> policy; // none: the default
        juce::String given;
    };
    const Case cases[] = {
        {std::nullopt, WebView::defaultContentSecurityPolicy},
        {juce::String("img-src 'self'"), "img-src 'self'"},
        {juce::String(), ""},
    };
    for (const auto& c : cases) {
        const auto o = c.policy ? options().withContentSecurityPolicy(*c.policy) : options();
        WebView view(o);
        EXPECT_EQ(record->setup.contentSecurityPolicy, c.given);
#if JUCE_DEBUG
        EXPECT_TRUE(record->setup.developerExtras);
#else
        EXPECT_FALSE(record->setup.developerExtras) << "a release build offers no inspector";
#endif
    }
    // Takes the text before the first semicolon, so only the leading directive is held to a value
    // here.
    EXPECT_EQ(juce::String(WebView::defaultContentSecurityPolicy).upToFirstOccurrenceOf(";", false, false),
              "default-src 'self'");
}

// The product page's policy, directive by directive: nothing but its own
// origin, the one inline script by its hash and inline styles.
TEST_F(WebViewTest, BrowserComponentServesThePageUnderItsOwnOriginOnly)
{
    // The caller's loose policy must lose to the component's own.
    QV::JuceWebBrowserComponent browser(options().withContentSecurityPolicy("default-src *"));
    EXPECT_EQ(record->setup.contentSecurityPolicy, QV::JuceWebBrowserComponent::pageContentSecurityPolicy);

    std::map<std::string, std::string> directives;
    for (const auto& directive :
         juce::StringArray::fromTokens(QV::JuceWebBrowserComponent::pageContentSecurityPolicy, ";", "")) {
        auto tokens = juce::StringArray::fromTokens(directive.trim(), " ", "");
        tokens.removeEmptyStrings();
        const auto name = tokens[0].toStdString();
        tokens.remove(0);
        // Browsers obey the first of two directives with the same name, while the map would keep
        // the last, so a repeated name has to fail here.
        EXPECT_EQ(directives.count(name), 0u) << name;
        directives[name] = tokens.joinIntoString(" ").toStdString();
    }
    // Compared as a whole: a directive added, dropped or changed fails, while their order does not
    // matter. An edit to the inline script changes its hash, so the policy and this entry must
    // change with it.
    const std::map<std::string, std::string> expected = {
        {"default-src", "'none'"},
        {"script-src", "'self' 'sha256-7CqDXeCUYnMkOv+MsZf4/j04IVRrNfJdGj0FYkpQVsc='"},
        {"style-src", "'self' 'unsafe-inline'"},
        {"img-src", "'self'"},
        {"font-src", "'self'"},
        {"connect-src", "'self'"},
        {"base-uri", "'none'"},
        {"form-action", "'none'"},
    };
    EXPECT_EQ(directives, expected);
}

TEST_F(WebViewTest, RequestsReachTheResourceProvider)
{
    juce::StringArray asked;
    WebView view(options().withResourceProvider([&](const juce::String& path) -> std::optional<WebView::Resource> {
        // Noted before the path is judged, so requests that find nothing are listed too. The path
        // arrives with its leading slash.
        asked.add(path);
        if (path != "/VRB.html")
            return std::nullopt;
        return WebView::Resource{{std::byte{'<'}}, "text/html"};
    }));
    const auto found = record->request("/VRB.html");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->mimeType, "text/html");
    EXPECT_FALSE(record->request("/missing.js").has_value());
    EXPECT_EQ(asked, juce::StringArray({"/VRB.html", "/missing.js"}));
}

} // namespace

} // namespace web_view_test
