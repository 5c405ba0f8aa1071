// The usage event's device identifier against JUCE's own, and loading the
// plug-in without starting a process.

#include "plugin/core/services/DeviceIdentifier.h"
#include "plugin/core/services/WebServiceSettings.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/TempFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>

namespace device_identifier_test {

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::atomic<int> forksStarted{0};
std::atomic<int> childSignals{0};

void countFork() { forksStarted.fetch_add(1); }
void countChildSignal(int) { childSignals.fetch_add(1); }

// Every fork() of the process from now on is counted (glibc runs the
// handlers on each one); registered once, they stay for the process.
void countForks()
{
    static std::once_flag once;
    std::call_once(once, [] { ::pthread_atfork(countFork, nullptr, nullptr); });
}

// Counts SIGCHLD while it lives: any child that ends, however it was started.
class ChildSignalCounter
{
public:
    ChildSignalCounter()
    {
        struct sigaction action = {};
        action.sa_handler = countChildSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGCHLD, &action, &previous);
    }
    ~ChildSignalCounter() { ::sigaction(SIGCHLD, &previous, nullptr); }
    ChildSignalCounter(const ChildSignalCounter&) = delete;
    ChildSignalCounter& operator=(const ChildSignalCounter&) = delete;

private:
    struct sigaction previous = {};
};

// The process ids of this process's children that still exist, running or
// not yet reaped, as the threads' /proc children lists give them.
std::set<std::string> childrenOfThisProcess()
{
    std::set<std::string> children;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        for (std::string pid; list >> pid;)
            children.insert(pid);
    }
    return children;
}

// Sets environment variables; gives them back their earlier values when it
// goes.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    void set(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        previous.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
            const auto& [name, value] = *it;
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> previous;
};

// JUCE's getUniqueDeviceID, the reference further below, asks the system
// once per process and keeps the answer; this test comes first in the file so
// that a load that asked JUCE would still start its processes here.
TEST(PluginLoadStartsNoProcess, LoadingAndUnloadingWhileSendingUsageEventsStartsNoChild)
{
    countForks();
    ChildSignalCounter signalCounter;
    const int forksBefore = forksStarted.load();
    const int signalsBefore = childSignals.load();
    const auto childrenBefore = childrenOfThisProcess();

    // With a collector and a key the usage event really goes out, so the
    // identifier is worked out on every load.
    testsupport::LoopbackHttpServer server;
    {
        ScopedEnvironment environment;
        environment.set(QV::collectorAddressVariable, server.address());
        environment.set(QV::apiSecretVariable, "no-child-key");
        for (std::size_t i = 0; i < 3; ++i) {
            std::unique_ptr<juce::AudioProcessor> plugin(createPluginFilter());
            ASSERT_TRUE(server.waitForRequests(i + 1));
        }
    }

    EXPECT_EQ(forksStarted.load() - forksBefore, 0);
    EXPECT_EQ(childSignals.load() - signalsBefore, 0);
    EXPECT_EQ(childrenOfThisProcess(), childrenBefore);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests)
        EXPECT_EQ(request.body.rfind("{\"client_id\":\"" + QV::thisMachineDeviceIdentifier() + "\",", 0), 0u)
            << request.body;
}

// JUCE's text of a process's output, for the bytes of one firmware file.
TEST(DeviceIdentifierMatchesJuce, AFilesBytesBecomeTheTextJuceMakesOfThem)
{
    const std::vector<std::string> files = {
        "PF2XK3L9\n",
        "To Be Filled By O.E.M.\n",
        "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5\n",
        "S\xE9rie \x80\x81\x8D\x9F\xFF\n",
        "\x80",
        "\n",
        "\xEF\xBB\xBF"
        "ABC\n",
        "\xFF\xFE"
        "A\0\xE9\0"s,
        "\xFE\xFF\0A\x20\xAC"s,
        "AB\0CD"s,
        "AB\xC0\x80"
        "CD",
        "\xC1\x81\xE0\x80\x81\n", // overlong forms of "A" and U+0001
        "\xF4\x90\x80\x80",       // above U+10FFFF
        "\xE2\x82",               // cut short
    };
    for (const auto& bytes : files) {
        testsupport::TempFolder root;
        testsupport::writeTextFile(root.path() / "sys/class/dmi/id/board_serial", bytes);
        const auto juceText = juce::String::createStringFromData(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(QV::deviceIdentifierText(root.path()), juceText.toStdString())
            << juce::String::toHexString(bytes.data(), static_cast<int>(bytes.size()));
    }
}

TEST(DeviceIdentifierMatchesJuce, TheHashIsJucesStringHash)
{
    const std::vector<std::string> texts = {
        "",
        "A",
        "03/14/2023\n1.12\nDell Inc.\n1.12.1\n685Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHzGenuineIntel",
        "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5",
        std::string(300, 'z'),
    };
    for (const auto& text : texts) {
        const auto juceHash = static_cast<std::uint64_t>(juce::String::fromUTF8(text.c_str()).hashCode64());
        EXPECT_EQ(QV::deviceIdentifierHash(text), juceHash) << text;
        EXPECT_EQ(juce::String(juceHash).toStdString(), std::to_string(QV::deviceIdentifierHash(text)));
    }
}

bool lscpuOnPath()
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        const auto end = std::min(folders.find(':', start), folders.size());
        std::error_code ec;
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / "lscpu";
        if (end > start && fs::is_regular_file(candidate, ec))
            return true;
        start = end + 1;
    }
    return false;
}

bool cpuInfoHasVendorId()
{
    std::ifstream cpuInfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuInfo, line);)
        if (line.rfind("vendor_id", 0) == 0)
            return true;
    return false;
}

// JUCE reads the processor's fields from lscpu's output; they are
// /proc/cpuinfo's under lscpu's English names on x86 only.
TEST(DeviceIdentifierMatchesJuce, OnThisMachineTheIdentifierIsJucesUniqueDeviceId)
{
    if (!cpuInfoHasVendorId())
        GTEST_SKIP() << "/proc/cpuinfo has no vendor_id: lscpu takes its fields from elsewhere here";
    if (!lscpuOnPath())
        GTEST_SKIP() << "no lscpu: JUCE's identifier has no processor fields here";
    const auto juceId = [] {
        ScopedEnvironment english;
        english.set("LC_ALL", "C");
        return juce::SystemStats::getUniqueDeviceID().toStdString();
    }();
    EXPECT_EQ(QV::thisMachineDeviceIdentifier(), juceId);
    EXPECT_EQ(QV::readDeviceIdentifier("/"), juceId);
}

} // namespace

} // namespace device_identifier_test
