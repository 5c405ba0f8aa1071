// fuzz_seed_writer <corpus folder>: writes the seed inputs of every fuzz
// harness into <corpus folder>/<harness>/, each made by the code that makes
// such data in the product: state blobs the processor saves, program files
// its library writes, patch states the runtime writes, HRIR sets the
// converter's writer makes (a small synthetic set and the head of an
// embedded one), audio files JUCE's writers make, page messages as the web
// view builds them, frames as the frame channel writes them. Files already
// there are replaced; no other file is touched.

#include "FakeWebViewPeer.h"
#include "ProductEditor.h"

#include "VRBResources.h"
#include "editor/webview/FrameChannel.h"
#include "editor/webview/WebView.h"
#include "patch/PatcherDescription.h"
#include "plugin/core/state/ProgramFiles.h"
#include "runtime/Base64.h"
#include "runtime/CoreObject.h"
#include "runtime/PatchStateJson.h"
#include "testsupport/SyntheticHrirSet.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class SeedFolder {
public:
    explicit SeedFolder(fs::path folder) : root(std::move(folder)) {}

    void write(const std::string& harness, const std::string& name, const void* bytes, std::size_t size) const
    {
        const fs::path folder = root / harness;
        fs::create_directories(folder);
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        if (!out)
            throw std::runtime_error("cannot write " + (folder / name).string());
        std::printf("%s/%s: %zu bytes\n", harness.c_str(), name.c_str(), size);
    }
    void write(const std::string& harness, const std::string& name, const std::string& text) const
    {
        write(harness, name, text.data(), text.size());
    }

private:
    fs::path root;
};

juce::var object(std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty(name, value);
    return juce::var(o);
}

juce::var array(std::initializer_list<juce::var> values) { return juce::Array<juce::var>(values); }

// A native call as the page's bridge sends it.
juce::String nativeCall(const juce::String& name, const juce::var& params, int resultId)
{
    return QV::makePageMessage("__juce__invoke", object({{"name", name}, {"params", params}, {"resultId", resultId}}));
}

// The page's calls, in the shapes its modules send them.
std::vector<std::pair<std::string, juce::String>> pageCalls()
{
    const auto uiState = object({{"tab", 2}, {"open", array({true, false})}, {"zoom", 1.25}});
    const auto importList = array({object({{"name", "Imported"}, {"json", "{\r\n  \"Decay\": 40.0\r\n}"}}),
                                   object({{"name", "Second.qvp"}, {"json", "{\"Amount\": 12.5}"}})});
    return {
        {"get-plugin-state",
         nativeCall("getPluginState",
                    array({"Sphere", "Decay", "Amount", "Azimuth", "Elevation", "Width", "Volume", "Bypass"}), 1)},
        {"set-param-value", nativeCall("setParamValue", array({"Decay", 0.625}), 2)},
        {"set-setting-value", nativeCall("setSettingValue", array({"ui_w", 0}), 3)},
        {"fit-window", nativeCall("fitWindowInRectangle", array({0, 0, 1000, 380}), 4)},
        {"set-state", nativeCall("setState", array({object({{"mode", "lite"}, {"history", array({1, 2, 3})}})}), 5)},
        {"set-ui-state", nativeCall("setUIState", array({uiState}), 6)},
        {"check-for-update", nativeCall("checkForUpdate", array({}), 7)},
        {"get-plugin-programs", nativeCall("getPluginPrograms", array({}), 8)},
        {"load-factory-program", nativeCall("loadPluginProgram", array({0, 0, "Factory/Default"}), 9)},
        {"load-user-program", nativeCall("loadPluginProgram", array({1, -1, "User/Seed"}), 10)},
        {"export-program", nativeCall("exportPluginProgram", array({"User/Dark Hall"}), 11)},
        {"duplicate-program", nativeCall("duplicatePluginProgram", array({"User/Seed", "User/Seed copy"}), 12)},
        {"delete-program", nativeCall("deletePluginProgram", array({"User/Seed"}), 13)},
        {"reveal-program", nativeCall("revealPluginProgram", array({"User/Seed"}), 14)},
        {"import-programs", nativeCall("importPluginPrograms", array({importList}), 15)},
        {"unknown-native", nativeCall("noSuchFunction", array({1}), 16)},
        {"other-event", QV::makePageMessage("page::hello", object({{"x", 1}}))},
    };
}

// The frames the web view program sends, written by the frame channel's
// writer into a socket and read back as bytes (a few frames fit its buffer).
std::string framesOf(const std::vector<nlohmann::json>& headers)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("socketpair failed");
    for (const auto& header : headers)
        if (!QV::writeFrame(ends[0], header.dump()))
            throw std::runtime_error("writeFrame failed");
    ::close(ends[0]);
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[1], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[1]);
    return bytes;
}

std::string audioFile(juce::AudioFormat& format, int channels, int bits, int frames)
{
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream(block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream, 48000.0, static_cast<unsigned>(channels), bits, {}, 0));
        if (writer == nullptr)
            throw std::runtime_error("no writer for " + format.getFormatName().toStdString());
        juce::AudioBuffer<float> audio(channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                audio.setSample(c, i, 0.5f * std::sin(0.1f * float(i * (c + 1))));
        writer->writeFromAudioSampleBuffer(audio, 0, frames);
    }
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

void writeSeeds(const SeedFolder& seeds)
{
    auto page = std::make_shared<QV::testing::FakePeerRecord>();
    fuzzsupport::ProductEditor product{QV::testing::FakeWebViewPeer::factory(page)};
    auto& processor = product.getProcessor();
    const auto call = [&page](const juce::String& message) { page->client->messageFromPage(message); };
    const auto savedState = [&processor] {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        return std::string(static_cast<const char*>(block.getData()), block.getSize());
    };
    const auto patchState = [&processor] {
        const auto preset = processor.getCoreObject().getPreset();
        return preset != nullptr ? PRT::serializePatcherState(*preset) : std::string("{}");
    };

    // State blobs and patch states: as made, after a factory program, after
    // the page stored its states and the user saved a program.
    seeds.write("state_blob", "initial.json", savedState());
    seeds.write("preset_json", "initial.json", patchState());
    call(nativeCall("loadPluginProgram", array({0, 3, "Factory/Room/Small Room Bottom Corner"}), 1));
    product.runMessageThreadWork();
    seeds.write("state_blob", "factory-program.json", savedState());
    seeds.write("preset_json", "factory-program.json", patchState());
    for (const auto& [name, message] : pageCalls())
        if (name == "set-state" || name == "set-ui-state" || name == "set-param-value" || name == "export-program")
            call(message);
    product.runMessageThreadWork();
    seeds.write("state_blob", "page-states.json", savedState());

    // Program files and names: a program the library wrote, read under the
    // names the page uses.
    const auto programs = product.getDataFolder() / "programs";
    const std::string program = testsupport::readTextFile(programs / QV::getProgramFileName("User/Dark Hall"));
    seeds.write("program_files", "user-program.txt", "User/Dark Hall\n" + program);
    seeds.write("program_files", "nested-name.txt", "User/Sub/Dark\n" + program);
    seeds.write("program_files", "factory-name.txt", "Factory/Default\n{}");

    // The named preset list the runtime reads, and a patch state with a
    // binary buffer of its own.
    seeds.write("preset_json", "factory-presets.json", VRB::factoryPresets().dump());
    {
        const float samples[] = {0.0f, 0.5f, -0.25f, 1.0f};
        const std::string data = PRT::base64Encode(reinterpret_cast<const std::uint8_t*>(samples), sizeof samples);
        const nlohmann::json withBuffer = {
            {"Decay", {{"value", 2.5}}},
            {"buf",
             {{"binary", true},
              {"data", data},
              {"type", {{"type", "Float32AudioBuffer"}, {"channels", 1}, {"samplerate", 48000.0}}}}},
            {"__sps",
             {{"OUT", {{"__sps", {{"EQ", nullptr}}}}}, {"p_obj-226", {{{"a", nullptr}}, {{"b", {{"value", 1.0}}}}}}}}};
        seeds.write("preset_json", "buffer-and-lists.json", withBuffer.dump());
        seeds.write("base64", "float-samples.txt", data);
        std::vector<std::uint8_t> everyByte(256);
        for (std::size_t i = 0; i < everyByte.size(); ++i)
            everyByte[i] = static_cast<std::uint8_t>(i);
        seeds.write("base64", "every-byte.txt", PRT::base64Encode(everyByte.data(), everyByte.size()));
        seeds.write("base64", "one-byte.txt", PRT::base64Encode(everyByte.data() + 7, 1));
    }

    // HRIR sets: a small synthetic set stored scrambled, as the embedded
    // sets are, and the head of the embedded set of 48 kHz.
    {
        const auto synthetic =
            testsupport::binoStream(testsupport::syntheticHrirSet(48000), testsupport::Stored::scrambled);
        seeds.write("hrir_set", "synthetic-scrambled.bino", synthetic.data(), synthetic.size());
        int size = 0;
        const char* embedded = BinaryData::getNamedResource("hrtf_music_hd_48000_bino", size);
        if (embedded == nullptr || size < 4096)
            throw std::runtime_error("the embedded HRIR set of 48 kHz is missing");
        seeds.write("hrir_set", "embedded-head.bino", embedded, 4096);
    }

    // services.json as its reader documents it (no real key).
    seeds.write("services_json", "all-members.json",
                nlohmann::json{{"collector_address", "https://collector.example.org/analytics"},
                               {"measurement_id", "G-4TQ2WZ9KHM"},
                               {"api_secret", "not-a-real-key"},
                               {"update_address", "http://127.0.0.1:8080/updates"},
                               {"product_id", "VellumorReverbLite"}}
                    .dump(2));
    seeds.write("services_json", "update-only.json",
                nlohmann::json{{"update_address", "https://updates.example.org/vrb"}}.dump());

    // The update service's reply, as the page reads it.
    const auto reply = [](const juce::var& value) { return juce::JSON::toString(value, true).toStdString(); };
    seeds.write("update_reply", "newer-version.json",
                reply(object({{"status", "success"},
                              {"data", object({{"version", "1.0.5"},
                                               {"timestamp", "1790400000"},
                                               {"url", "https://www.tandrel.com/vellumor-reverb-lite"}})}})));
    seeds.write("update_reply", "failure.json", reply(object({{"status", "error"}, {"message", "unknown product"}})));

    // Audio files for data references: JUCE's WAV and AIFF writers.
    {
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        seeds.write("data_ref_file", "stereo-16.wav", audioFile(wav, 2, 16, 64));
        seeds.write("data_ref_file", "mono-24.wav", audioFile(wav, 1, 24, 48));
        seeds.write("data_ref_file", "stereo-float.wav", audioFile(wav, 2, 32, 32));
        seeds.write("data_ref_file", "mono-16.aiff", audioFile(aiff, 1, 16, 64));
        seeds.write("data_ref_file", "stereo-24.aiff", audioFile(aiff, 2, 24, 32));
    }

    // Page messages, and the frames the web view program sends.
    for (const auto& [name, message] : pageCalls())
        seeds.write("page_messages", name + ".json", message.toStdString());
    const auto pageMessage = [](const juce::String& message) {
        return nlohmann::json{{"type", "message"}, {"text", message.toStdString()}};
    };
    seeds.write("frame_channel", "page-load.bin",
                framesOf({{{"type", "request"}, {"id", 1}, {"path", "/"}},
                          {{"type", "request"}, {"id", 2}, {"path", "/lib/js/load.js"}},
                          {{"type", "request"}, {"id", 3}, {"path", "/draw.json"}},
                          {{"type", "loaded"}, {"url", "juce://juce.backend/"}}}));
    seeds.write("frame_channel", "native-calls.bin",
                framesOf({pageMessage(pageCalls()[0].second), pageMessage(pageCalls()[1].second),
                          pageMessage(pageCalls()[7].second)}));
    seeds.write("frame_channel", "missing-resource.bin",
                framesOf({{{"type", "request"}, {"id", 9}, {"path", "/no/such/file.js"}}}));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seed_writer <corpus folder>\n");
        return 2;
    }
    try {
        writeSeeds(SeedFolder(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seed_writer: %s\n", e.what());
        return 1;
    }
    return 0;
}
