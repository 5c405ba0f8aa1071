// The web view program's rules for the page, one case per request: the
// page keeps to its origin, opens no window and shows no top document from
// elsewhere. (The program itself, with each refusal logged, under
// WebViewHostGuards.)
#include "editor/webview/host/PagePolicy.h"

#include <gtest/gtest.h>

namespace page_policy_test {

namespace {

using QV::pagepolicy::refuses;
using QV::pagepolicy::Request;

TEST(PagePolicy, EachRequestIsRefusedUnlessItStaysWithThePage)
{
    const struct
    {
        Request request;
        const char* uri;
        bool mainFrameMainResource;
        bool refused;
    } cases[] = {
        {Request::navigation, "juce://juce.backend/VRB.html", false, false},
        {Request::navigation, "about:blank", false, false},
        {Request::navigation, "data:text/html,<p>x</p>", false, false}, // a frame may hold one
        {Request::navigation, "http://127.0.0.1/", false, true},
        {Request::navigation, "juce://juce.backend.other/x", false, true},
        {Request::navigation, "juce://juce.backend", false, true},
        {Request::navigation, "about:srcdoc", false, true},
        {Request::navigation, nullptr, false, true},
        {Request::newWindow, "juce://juce.backend/VRB.html", false, true},
        {Request::newWindow, "about:blank", false, true},
        {Request::newWindow, nullptr, false, true},
        {Request::response, "juce://juce.backend/VRB.html", true, false},
        {Request::response, "about:blank", true, false},
        {Request::response, "data:text/html,<p>x</p>", true, true},
        {Request::response, "data:text/html,<p>x</p>", false, false}, // inside a frame
        {Request::response, "http://127.0.0.1/", true, true},
        {Request::response, nullptr, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.uri != nullptr ? c.uri : "(none)") + " as request " +
                     std::to_string(static_cast<int>(c.request)) + (c.mainFrameMainResource ? ", top" : ""));
        EXPECT_EQ(refuses(c.request, c.uri, c.mainFrameMainResource), c.refused);
    }
}

} // namespace

} // namespace page_policy_test
