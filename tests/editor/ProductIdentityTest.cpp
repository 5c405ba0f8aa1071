// What the page is told about the product against what the host is told and
// what the web services send. The host learns the name, the maker and the
// version from JUCE's plug-in macros (its VST3 client's factory reports them;
// the VST3 test host checks the bundle against the product's values) and the
// name also from the processor.

#include "EditorFixture.h"

#include "plugin/core/ProductIdentity.h"
#include "plugin/core/state/UserDataFolder.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace product_identity_test {

namespace {

// Records every request and answers none.
class RecordingTransport final : public QV::HttpTransport
{
public:
    bool supportsScheme(std::string_view scheme) const override { return scheme == "http"; }

    QV::HttpResponse perform(const QV::HttpRequest& request, const std::atomic<bool>&) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(request);
        }
        arrived.notify_all();
        return {};
    }

    // The requests once `count` have come, or those there are after 10 s.
    std::vector<QV::HttpRequest> waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(10), [&] { return requests.size() >= count; });
        return requests;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<QV::HttpRequest> requests;
};

#define VRB_AS_TEXT(...) #__VA_ARGS__
#define VRB_MACRO_TEXT(macro) VRB_AS_TEXT(macro)

struct ProductIdentity : testsupport::EditorFixture
{
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();

    ProductIdentity()
    {
        QV::Backend::Services services;
        services.settings = QV::WebServiceSettings::defaults();
        services.settings.collectorAddress = "http://collector.test";
        services.settings.measurementId = "G-IDENTITY";
        services.settings.apiSecret = "identity-key";
        services.settings.updateAddress = "http://updates.test";
        services.system = {"DEVICE01", "Test Host", "Linux"};
        services.transport = transport;
        services.postToMessageThread = [](std::function<void()>) {};
        services.log = [](const std::string&) {};
        const PRT::BinaryDataMap none;
        processor =
            std::make_unique<VRBAudioProcessor>(VRB::patcherDescription(), VRB::factoryPresets(),
                                                PRT::BinaryDataImpl(none), std::make_unique<VRB::prtmain>(), services);
        open();
    }

    // The page's initialisation value under `key`.
    std::string told(const char* key) const
    {
        return juce::JSON::parse(record->setup.initialisationDataJson)[key][0].toString().toStdString();
    }
};

TEST_F(ProductIdentity, PageIsToldTheNameMakerAndVersionTheHostIsTold)
{
    EXPECT_EQ(processor->getName(), JucePlugin_Name);
    EXPECT_EQ(told("productName"), JucePlugin_Name);
    EXPECT_EQ(told("vendorName"), JucePlugin_Manufacturer);
    EXPECT_EQ(told("productVersion"), JucePlugin_VersionString);
}

// The product's code and edition as the identity gives them ("VRB" and
// "Lite"), the page's only source.
TEST_F(ProductIdentity, PageIsToldTheCodeAndEditionOfTheIdentity)
{
    EXPECT_EQ(std::string(QV::productCode), "VRB");
    EXPECT_EQ(std::string(QV::editionName), "Lite");
    EXPECT_EQ(told("productCode"), QV::productCode);
    EXPECT_EQ(told("productVersionName"), QV::editionName);
}

TEST_F(ProductIdentity, WebServicesSendTheNameAndVersionThePageIsToldWithItsBuildNumber)
{
    call("checkForUpdate", "[]");
    const auto requests = transport->waitFor(2);
    ASSERT_EQ(requests.size(), 2u);
    const auto& usage = requests[0].method == "POST" ? requests[0] : requests[1];
    const auto& update = requests[0].method == "GET" ? requests[0] : requests[1];
    ASSERT_EQ(usage.method, "POST");
    ASSERT_EQ(update.method, "GET");

    const std::string version = told("productVersion") + "." + told("productBuildNumber");
    EXPECT_EQ(QV::versionText, version);
    const std::string query = "&v=" + version;
    ASSERT_GE(update.address.size(), query.size());
    EXPECT_EQ(update.address.substr(update.address.size() - query.size()), query) << update.address;
    EXPECT_NE(usage.body.find("\"qv_product_name\": \"" + told("productName") + "\""), std::string::npos) << usage.body;
    EXPECT_NE(usage.body.find("\"qv_product_version\": \"" + version + "\""), std::string::npos) << usage.body;
}

TEST_F(ProductIdentity, DataFolderIsNamedByTheBundleIdentifierOfThePluginMacros)
{
    EXPECT_EQ(std::string(QV::bundleId), VRB_MACRO_TEXT(JucePlugin_CFBundleIdentifier));
    EXPECT_EQ(QV::getAppDataFolder("/base").filename().string(), VRB_MACRO_TEXT(JucePlugin_CFBundleIdentifier));
}

} // namespace

} // namespace product_identity_test
