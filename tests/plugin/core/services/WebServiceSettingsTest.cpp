/*
 * Checks how the web service settings are put together: defaults first, then a JSON file in the
 * given folder, then environment variables on top. Each test writes its file into a temporary
 * folder, replaces the environment by a map and collects the log lines, so neither the real
 * environment nor a real settings file plays a part. A bad file is dropped as a whole, a bad
 * variable on its own, and in both cases the log gives a reason without showing the secret.
 */
#include "plugin/core/services/WebServiceSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace web_service_settings_test {

namespace {

namespace fs = std::filesystem;

// Owns one temporary folder for the length of a test. Starting without a settings file is
// intended: the tests for a missing file, a folder, a link and a FIFO rely on the name being free.
class SettingsFolder
{
public:
    SettingsFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "vrb-web-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the writable buffer, and the
        // final path is known only after the call.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no temporary folder");
        path = pattern;
    }
    ~SettingsFolder()
    {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void write(const std::string& text) const
    {
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before the settings are loaded.
        std::ofstream(path / QV::webServiceSettingsFileName, std::ios::binary) << text;
    }
    fs::path path;
};

// Collects log lines. The sink refers to this object, so it must stay in place for as long as the
// sink may be called.
struct Capture
{
    std::vector<std::string> lines;
    QV::ErrorLog sink()
    {
        return [this](const std::string& line) { lines.push_back(line); };
    }
    bool mentions(const std::string& text) const
    {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// The map is copied into the returned function, so a temporary map can be passed. An absent name
// gives no value, while a name mapped to an empty text gives that empty text; the loader treats
// the two differently.
QV::EnvironmentLookup environmentOf(std::map<std::string, std::string> values)
{
    return [values](const char* name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

const char* const testSecret = "file-secret-7Q";

TEST(WebServiceSettings, DefaultsSendNothingButKeepTheProductsIdentifiers)
{
    const auto settings = QV::WebServiceSettings::defaults();
    EXPECT_TRUE(settings.collectorAddress.empty());
    EXPECT_TRUE(settings.updateAddress.empty());
    EXPECT_TRUE(QV::isAcceptableServiceIdentifier(settings.measurementId));
    EXPECT_EQ(settings.productId, "VellumorReverbLite");
}

TEST(WebServiceSettings, TheDefaultKeyIsTheBuildsOwn)
{
    // The tree holds no key: a build given none has an empty default, one
    // given a key (VRB_ANALYTICS_API_SECRET) has a usable one.
    const auto settings = QV::WebServiceSettings::defaults();
    if (VRB_BUILD_HAS_ANALYTICS_API_SECRET)
        EXPECT_TRUE(QV::isAcceptableServiceIdentifier(settings.apiSecret));
    else
        EXPECT_EQ(settings.apiSecret, "");
}

// A missing file is the normal case and therefore must not leave a log line.
TEST(WebServiceSettings, NoFileAndNoEnvironmentGiveTheDefaultsSilently)
{
    SettingsFolder folder;
    Capture log;
    const auto settings = QV::loadWebServiceSettings(folder.path, environmentOf({}), log.sink());
    const auto defaults = QV::WebServiceSettings::defaults();
    EXPECT_EQ(settings.collectorAddress, defaults.collectorAddress);
    EXPECT_EQ(settings.apiSecret, defaults.apiSecret);
    EXPECT_TRUE(log.lines.empty());
}

TEST(WebServiceSettings, FileValuesAreReadAndTheEnvironmentWins)
{
    SettingsFolder folder;
    folder.write(R"({"collector_address": "http://127.0.0.1:9/c", "measurement_id": "G-FILE",
                     "api_secret": "file-secret-7Q", "update_address": "https://updates.test/",
                     "product_id": "FileProduct"})");
    Capture log;
    // Both variables compete with a value in the file: EnvProduct replaces FileProduct, and the
    // empty update address replaces the one given there. The other three settings have no variable
    // and keep the file's values.
    const auto settings = QV::loadWebServiceSettings(
        folder.path, environmentOf({{"VRB_PRODUCT_ID", "EnvProduct"}, {"VRB_UPDATE_ADDRESS", ""}}), log.sink());
    EXPECT_EQ(settings.collectorAddress, "http://127.0.0.1:9/c");
    EXPECT_EQ(settings.measurementId, "G-FILE");
    EXPECT_EQ(settings.apiSecret, testSecret);
    EXPECT_EQ(settings.updateAddress, ""); // an empty variable switches the service off
    EXPECT_EQ(settings.productId, "EnvProduct");
    EXPECT_TRUE(log.lines.empty());
}

TEST(WebServiceSettings, ABadFileIsRefusedWholeWithAReasonThatNeverShowsTheSecret)
{
    // Apart from the first, every text contains the secret, so a reason that quoted the content
    // would be caught. In most of them the secret itself is well formed and a different entry is
    // at fault. The last one exceeds the size limit through padding: the pad alone is as long as
    // the limit and the rest comes on top.
    const std::pair<std::string, std::string> cases[] = {
        {"not json {", "not a JSON object"},
        {"[\"api_secret\", \"file-secret-7Q\"]", "not a JSON object"},
        {R"({"api_secret": "file-secret-7Q", "x": {"y": 1}})", "nested"},
        {R"({"api_secret": "file-secret-7Q", "product_id": 5})", "\"product_id\" is not a string"},
        {R"({"api_secret": "file-secret-7Q", "update_address": "ftp://x"})",
         "\"update_address\" has an unusable value"},
        {R"({"api_secret": "file-secret-7Q", "collector_address": "http://h/?q=1"})",
         "\"collector_address\" has an unusable value"},
        {R"({"api_secret": "file-secret-7Q&x=1"})", "\"api_secret\" has an unusable value"},
        {R"({"api_secret": "file-secret-7Q", "product_id": "a\r\nX-Injected: 1"})",
         "\"product_id\" has an unusable value"},
        {"{\"api_secret\": \"file-secret-7Q\", \"pad\": \"" + std::string(QV::maxWebServiceSettingsBytes, 'x') + "\"}",
         "larger than"},
    };
    for (const auto& [text, reason] : cases) {
        SettingsFolder folder;
        folder.write(text);
        Capture log;
        const auto settings = QV::loadWebServiceSettings(folder.path, environmentOf({}), log.sink());
        // A well-formed secret is dropped along with the faulty entry: nothing of a refused file
        // is used. The text is shortened because the padded case would flood the failure message.
        EXPECT_EQ(settings.apiSecret, QV::WebServiceSettings::defaults().apiSecret) << text.substr(0, 60);
        EXPECT_EQ(settings.productId, "VellumorReverbLite");
        // One refused file gives one line, and the next line reads it, so a wrong count has to end
        // the test here.
        ASSERT_EQ(log.lines.size(), 1u) << text.substr(0, 60);
        EXPECT_TRUE(log.mentions(reason)) << log.lines[0];
        EXPECT_FALSE(log.mentions(testSecret));
    }
}

// The name exists but cannot be read as a file, which is logged, unlike a missing file.
TEST(WebServiceSettings, AFolderInPlaceOfTheFileIsIgnoredWithAReason)
{
    SettingsFolder folder;
    fs::create_directory(folder.path / QV::webServiceSettingsFileName);
    Capture log;
    const auto settings = QV::loadWebServiceSettings(folder.path, environmentOf({}), log.sink());
    EXPECT_TRUE(settings.collectorAddress.empty());
    EXPECT_TRUE(log.mentions("not a regular file"));
}

// The size a file reports is not what it holds: a link to a file of
// /proc reports 0 bytes and holds hundreds of kilobytes. The file is bounded
// by the bytes read; a FIFO does not stall the load.
TEST(WebServiceSettings, TheFileIsBoundedByTheBytesReadNotByItsSizeOnRecord)
{
    SettingsFolder linked;
    fs::create_symlink("/proc/self/smaps", linked.path / QV::webServiceSettingsFileName);
    // Makes sure the premise holds: a check of the reported size alone would let this file
    // through.
    ASSERT_EQ(fs::file_size(linked.path / QV::webServiceSettingsFileName), 0u);
    Capture log;
    auto settings = QV::loadWebServiceSettings(linked.path, environmentOf({}), log.sink());
    EXPECT_EQ(settings.productId, "VellumorReverbLite");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.mentions("larger than 16384 bytes; ignored")) << log.lines[0];

    SettingsFolder fifo;
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so the
    // kind of file has to be found out without such a wait.
    ASSERT_EQ(::mkfifo((fifo.path / QV::webServiceSettingsFileName).c_str(), 0600), 0);
    Capture fifoLog;
    settings = QV::loadWebServiceSettings(fifo.path, environmentOf({}), fifoLog.sink());
    EXPECT_TRUE(settings.collectorAddress.empty());
    ASSERT_EQ(fifoLog.lines.size(), 1u);
    EXPECT_TRUE(fifoLog.mentions("not a regular file"));
}

// Unlike the entries of a file, variables are judged one by one: G-ENV is taken although the two
// others are refused.
TEST(WebServiceSettings, UnusableEnvironmentValuesAreRefusedAndTheSettingKeepsItsValue)
{
    Capture log;
    // An empty folder path stands for no settings file, which leaves the defaults and the
    // variables.
    const auto settings = QV::loadWebServiceSettings({},
                                                     environmentOf({{"VRB_API_SECRET", "env secret with spaces"},
                                                                    {"VRB_COLLECTOR_ADDRESS", "javascript:x"},
                                                                    {"VRB_MEASUREMENT_ID", "G-ENV"}}),
                                                     log.sink());
    EXPECT_EQ(settings.apiSecret, QV::WebServiceSettings::defaults().apiSecret);
    EXPECT_TRUE(settings.collectorAddress.empty());
    EXPECT_EQ(settings.measurementId, "G-ENV");
    // One line for each refused variable. It names the variable and leaves out the value, which
    // may be a secret.
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_TRUE(log.mentions("VRB_API_SECRET"));
    EXPECT_FALSE(log.mentions("env secret"));
}

TEST(WebServiceSettings, AddressAndIdentifierChecks)
{
    // An accepted address has a lower-case http or https scheme and a host, with an optional port
    // and path. Since a path and a query are appended later, an address with its own query or
    // fragment is refused. User names, spaces, line breaks and backslashes are refused too.
    const std::pair<const char*, bool> addresses[] = {
        {"http://127.0.0.1:8080", true},
        {"https://updates.test/a/b/", true},
        {"http://[::1]:80/x", true},
        {"", false},
        {"http://", false},
        {"http:///path", false},
        {"ftp://h", false},
        {"HTTP://h", false},
        {"http://h/a b", false},
        {"http://h/?q", false},
        {"http://h/#f", false},
        {"http://user@h/", false},
        {"http://h/\r\n", false},
        {"http://h\\x", false},
    };
    for (const auto& [address, ok] : addresses)
        EXPECT_EQ(QV::isAcceptableServiceAddress(address), ok) << address;

    // The length limit is tested on both sides: 128 characters pass, 129 do not. The percent sign
    // is refused as well, so an already escaped text such as a%20 is no identifier.
    const std::pair<std::string, bool> identifiers[] = {
        {"G-4AB", true},
        {"a_b.c-d", true},
        {std::string(128, 'k'), true},
        {"", false},
        {std::string(129, 'k'), false},
        {"a&b", false},
        {"a b", false},
        {"a\nb", false},
        {"a%20", false},
        {"\xC3\xA9", false},
    };
    for (const auto& [identifier, ok] : identifiers)
        EXPECT_EQ(QV::isAcceptableServiceIdentifier(identifier), ok) << identifier;
}

} // namespace

} // namespace web_service_settings_test
