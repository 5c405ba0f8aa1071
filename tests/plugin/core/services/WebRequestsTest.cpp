/*
 * Pins the exact text of what goes out to the web services: escaped query values, JSON strings,
 * the parameter list of a usage event, its body, and the two complete requests. The pieces build
 * on each other: parameters are completed, written as one line of text, and that text is placed in
 * the event body. The expected values are written out by hand, so a change of order, spacing or
 * escaping shows up here.
 */
#include "plugin/core/services/WebRequests.h"

#include <gtest/gtest.h>

namespace web_requests_test {

namespace {

using QV::StatParams;

// Escaping works byte by byte: the two UTF-8 bytes C3 A9 of one character become %C3%A9. A space
// becomes %20, not a plus sign.
TEST(WebRequests, UrlParametersAreEscapedLikeQueryValues)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1.0.4.0", "1.0.4.0"},
        {"Abc_xyz-09~()", "Abc_xyz-09~()"},
        {"a b&c=d", "a%20b%26c%3Dd"},
        {"x/y?z#", "x%2Fy%3Fz%23"},
        {"\r\n", "%0D%0A"},
        {"\xC3\xA9", "%C3%A9"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(QV::escapeUrlParameter(input), expected) << input;
}

TEST(WebRequests, JsonStringsEscapeQuotesBackslashesAndControls)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\t\r\n\b\f", "\"\\t\\r\\n\\b\\f\""},
        {std::string("\x07\x01\x7f", 3), "\"\\u0007\\u0001\\u007f\""},
        {"Ren\xC3\xA9 \xE2\x82\xAC", "\"Ren\xC3\xA9 \xE2\x82\xAC\""}, // non-ASCII stays UTF-8
        {"", "\"\""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(QV::quoteJsonString(input), expected);
}

// The order matters because the parameters are written out in list order; the caller's entry stays
// first.
TEST(WebRequests, ParamsAreCompletedInOrderAfterTheCallersOwn)
{
    StatParams params{{"qv_type", "load"}};
    QV::completeStatParams(params, {"DEV1CE", "Test Host 1.2", "Linux"});
    const StatParams expected{
        {"qv_type", "load"},
        {"engagement_time_msec", "1"},
        {"qv_product_name", "Vellumor Reverb Lite"},
        {"qv_product_version", "1.0.4.0"},
        {"qv_host_name", "Test Host 1.2"},
        {"qv_os_name", "Linux"},
        {"qv_os_arch", "x64"},
        {"qv_user_type", "user"},
    };
    EXPECT_EQ(params, expected);
}

// The new value takes the old position: a is still ahead of b after being set again.
TEST(WebRequests, SettingAParamTwiceReplacesItInPlace)
{
    StatParams params{{"a", "1"}, {"b", "2"}};
    QV::setStatParam(params, "a", "3");
    EXPECT_EQ(params, (StatParams{{"a", "3"}, {"b", "2"}}));
}

TEST(WebRequests, ParamsTextIsOneLineWithSpacesAfterCommasAndColons)
{
    EXPECT_EQ(QV::writeParamsText({{"qv_type", "load"}, {"x", "a\"b"}}), "{\"qv_type\": \"load\", \"x\": \"a\\\"b\"}");
    EXPECT_EQ(QV::writeParamsText({}), "{}");
}

// The parameter text goes into the body unchanged, which is why spaces follow its colons and
// commas while the object around it has none.
TEST(WebRequests, UsageEventBodyIsExactlyTheHandWrittenObject)
{
    StatParams params{{"qv_type", "load"}};
    QV::completeStatParams(params, {"0A1B2C", "Host", "Windows 11"});
    const auto body = QV::makeUsageEventBody("0A1B2C", QV::writeParamsText(params));
    EXPECT_EQ(body,
              "{\"client_id\":\"0A1B2C\",\"non_personalized_ads\":\"false\",\"events\":[{\"name\":\"qv_vst_event\","
              "\"params\": {\"qv_type\": \"load\", \"engagement_time_msec\": \"1\", \"qv_product_name\": "
              "\"Vellumor Reverb Lite\", \"qv_product_version\": \"1.0.4.0\", \"qv_host_name\": \"Host\", "
              "\"qv_os_name\": \"Windows 11\", \"qv_os_arch\": \"x64\", \"qv_user_type\": \"user\"}}]}");
    EXPECT_EQ(body.rfind("{\"client_id\":", 0), 0u);
    EXPECT_EQ(body.substr(body.size() - 3), "}]}");
    EXPECT_NE(body.find("\"params\": {"), std::string::npos);
}

// The base address ends in a slash and the path still follows a single one. A limit of 0 body
// bytes goes with a reply whose content is not used.
TEST(WebRequests, UsageEventRequestCarriesTheIdentifiersOnlyInTheQuery)
{
    const auto request = QV::makeUsageEventRequest("http://collector.test/", "G-MEASURE", "key-in-query", "{}");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.address, "http://collector.test/mp/collect?measurement_id=G-MEASURE&api_secret=key-in-query");
    EXPECT_EQ(request.headers, (decltype(request.headers){{"Content-Type", "application/json"}}));
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.timeoutMs, 10000);
    EXPECT_EQ(request.maxBodyBytes, 0u);
    EXPECT_EQ(request.maxRedirects, 5);
}

// The product name is escaped in the query (My%20Product) but stands unescaped in the header
// value.
TEST(WebRequests, UpdateCheckRequestAsksForTheScriptWithProductThenVersion)
{
    const auto request = QV::makeUpdateCheckRequest("http://updates.test/api", "My Product");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.address, "http://updates.test/api/versioncheck.php?p=My%20Product&v=1.0.4.0");
    EXPECT_EQ(request.headers, (decltype(request.headers){{"Content-Type", "application/json"},
                                                          {"X-From-Service", "QV-My ProductVersion"}}));
    EXPECT_TRUE(request.body.empty());
    EXPECT_EQ(request.timeoutMs, 10000);
    EXPECT_EQ(request.maxBodyBytes, QV::maxUpdateReplyBytes);
}

TEST(WebRequests, ServiceAddressesJoinWithExactlyOneSlash)
{
    EXPECT_EQ(QV::joinServiceAddress("http://h", "x.php"), "http://h/x.php");
    EXPECT_EQ(QV::joinServiceAddress("http://h/", "x.php"), "http://h/x.php");
    EXPECT_EQ(QV::joinServiceAddress("http://h/a//", "x.php"), "http://h/a/x.php");
}

} // namespace

} // namespace web_requests_test
