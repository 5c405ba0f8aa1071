// Reading JSON from outside at its member limits, with the names that cost
// the most: unique, in descending order (each new name goes first in JUCE's
// sorted pool of names), long where the byte limits allow, and in the patch
// state colliding in the tag hash that the runtime keys a state's members by.
// "State blob" reads a blob holding every part at its limit (the plug-in's
// own reader, then the whole restore into a processor); "page message" reads
// 16,384 values into JUCE's objects; "nlohmann's own builder" parses one
// object of 4,096 long names as nlohmann builds ordered objects, the way the
// reader worked before; "refused" is the scan that turns away a 16 MiB text
// with one member too many.
#include "editor/webview/FrameChannel.h"
#include "plugin/DataRefAudioFile.h"
#include "plugin/JsonToVar.h"
#include "plugin/VRBAudioProcessor.h"
#include "plugin/core/state/PluginState.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// {"<name>": 0.5, ...}: `count` members with unique names of `nameBytes`
// bytes that start with `prefix` and end in six digits, in descending order.
std::string objectWithMembers(int count, std::size_t nameBytes, const std::string& prefix)
{
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
        const std::string digits = std::to_string(100000 + count - i);
        text += (i > 0 ? "," : "") +
                ("\"" + prefix + std::string(nameBytes - prefix.size() - digits.size(), 'n') + digits + "\": 0.5");
    }
    return text + "}";
}

// Two blocks of six letters whose tag hashes are equal: any names made of
// the same number of blocks, on the same prefix, share one tag hash.
constexpr const char* collidingBlocks[2] = {"aafdzy", "zkgdbq"};

// A patch state at its limits: 8 objects of 511 members (4,096 in all), each
// name 62 bytes long (as long as the 256 KiB of names in all allow) and all
// of one object's names in one tag hash.
std::string patchStateAtItsLimits()
{
    std::string text = "{";
    for (int object = 0; object < 8; ++object) {
        text += (object > 0 ? "," : "") + ("\"o" + std::to_string(object) + "\": {");
        for (int i = 0; i < 511; ++i) {
            std::string name;
            for (int bit = 0; bit < 9; ++bit)
                name += collidingBlocks[(i >> bit) & 1];
            name = std::string(62 - name.size(), 'p') + name;
            text += (i > 0 ? "," : "") + ("\"" + name + "\": 0.5");
        }
        text += "}";
    }
    return text + "}";
}

std::string quoted(const std::string& text) { return juce::JSON::toString(juce::var(text.c_str())).toStdString(); }

// A state blob with every part at its member limit: the patch state above,
// program values of 4,096 members, and the page's two states of 4,096
// members each, with names as long as their shares of name bytes allow.
std::string stateBlobAtEveryLimit()
{
    return "{\"prt\": " + quoted(patchStateAtItsLimits()) +
           ", \"ui_w\": 817, \"ui_skin\": 0, \"state_ui\": " + objectWithMembers(4096, 16, "u") +
           ", \"state_plugin\": " + objectWithMembers(4096, 16, "s") +
           R"(, "program": {"type": 1, "index": -1, "name": "User/Many", "values": )" +
           objectWithMembers(4096, 15, "v") + "}}";
}

void BM_StateBlobAtEveryLimitRead(benchmark::State& state)
{
    const std::string blob = stateBlobAtEveryLimit();
    for (auto _ : state) {
        const auto result = QV::readPluginStateBlob(blob.data(), blob.size());
        if (!result.restore)
            state.SkipWithError(result.error.c_str());
        benchmark::DoNotOptimize(result.restore);
    }
    state.counters["bytes"] = static_cast<double>(blob.size());
}
BENCHMARK(BM_StateBlobAtEveryLimitRead)->Unit(benchmark::kMillisecond);

void BM_StateBlobAtEveryLimitRestore(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor{createPluginFilter()};
    const std::string blob = stateBlobAtEveryLimit();
    for (auto _ : state)
        processor->setStateInformation(blob.data(), static_cast<int>(blob.size()));
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    state.counters["saved_bytes"] = static_cast<double>(saved.getSize());
}
BENCHMARK(BM_StateBlobAtEveryLimitRestore)->Unit(benchmark::kMillisecond);

// 16,384 values as a page message, in four objects of 4,096, 4,096, 4,096
// and 4,092 - fill members (names of 16 bytes, the 256 KiB of names
// allowed, each new to JUCE's pool of names: `round` makes them new), with
// `fill` more values in a text of `textBytes` bytes after them, or none.
std::string pageMessageAtTheValueLimit(int round, int fill, std::size_t textBytes)
{
    const std::string prefix = "r" + std::to_string(round);
    std::string text = "[";
    for (int object = 0; object < 4; ++object)
        text += (object > 0 ? "," : "") +
                objectWithMembers(object < 3 ? 4096 : 4092 - fill, 16, prefix + "o" + std::to_string(object));
    if (fill > 0)
        text += ", \"" + std::string(textBytes - text.size() - 5, 'x') + "\"";
    return text + "]";
}

// At the value limit: every iteration reads names JUCE has not pooled yet;
// "in 16 MiB" fills the rest of the largest page message with one text.
void readPageMessageAtTheValueLimit(benchmark::State& state, bool filled)
{
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = pageMessageAtTheValueLimit(round++, filled ? 1 : 0, QV::maxPageMessageBytes);
        state.ResumeTiming();
        std::string error;
        const auto value = QV::readOutsideJson(text, {QV::maxPageMessageBytes, QV::maxOutsideJsonDepth}, error);
        if (!value) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(value);
        state.counters["bytes"] = static_cast<double>(text.size());
    }
}
BENCHMARK_CAPTURE(readPageMessageAtTheValueLimit, names_only, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(readPageMessageAtTheValueLimit, in_16_mib, true)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReaderOfOneObjectOfLongNames(benchmark::State& state)
{
    const std::string text = objectWithMembers(4096, 64, "");
    for (auto _ : state) {
        std::string error;
        benchmark::DoNotOptimize(QV::parseOutsideOrderedJson(text, error));
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReaderOfOneObjectOfLongNames)->Unit(benchmark::kMillisecond);

void BM_NlohmannsOwnBuilderOfOneObjectOfLongNames(benchmark::State& state)
{
    const std::string text = objectWithMembers(4096, 64, "");
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
}
BENCHMARK(BM_NlohmannsOwnBuilderOfOneObjectOfLongNames)->Unit(benchmark::kMillisecond);

void BM_RefusedSixteenMegabytesWithOneMemberTooMany(benchmark::State& state)
{
    // {"x": "<text>", 4,096 more members}, 16 MiB in all: the scan reads
    // the whole text before it finds the member too many.
    const std::string members = objectWithMembers(4096, 24, "");
    const std::size_t frame = std::string("{\"x\": \"\",").size() + members.size() - 1;
    const std::string text = "{\"x\": \"" + std::string(QV::maxStateBlobBytes - frame, 'x') + "\"," + members.substr(1);
    for (auto _ : state) {
        const auto result = QV::readPluginStateBlob(text.data(), text.size());
        if (result.restore || result.error != "state is not JSON: JSON object with more than 4096 members")
            state.SkipWithError(result.error.c_str());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_RefusedSixteenMegabytesWithOneMemberTooMany)->Unit(benchmark::kMillisecond);

// The largest inputs each reader of JSON takes, each once hostile and once
// plain: the hostile one is a text as long as the bytes allow but for
// 16,385 empty objects after it (one value too many), so that the scan reads
// every byte before it refuses the input; the plain one is one text as long
// as the bytes allow, which is read. What the hostile input costs beyond the
// plain one of its size. Peak memory is measured by hand (each benchmark
// alone under /usr/bin/time; README).
std::string oneText(std::size_t bytes, const std::string& before, const std::string& after)
{
    return before + "\"" + std::string(bytes - before.size() - after.size() - 2, 'x') + "\"" + after;
}

std::string textThenEmptyObjects(std::size_t bytes, const std::string& before, const std::string& after)
{
    std::string objects = ", [";
    for (std::size_t i = 0; i <= QV::maxOutsideJsonValues; ++i)
        objects += i > 0 ? ",{}" : "{}";
    objects += "]";
    return oneText(bytes - objects.size(), before, objects + after);
}

enum class Reader {
    stateBlob,    // QV::readPluginStateBlob, 16 MiB
    stateRestore, // a processor's setStateInformation, 16 MiB
    pageMessage,  // QV::readOutsideJson as the web view reads a page message, 16 MiB
    frameHeader,  // QV::readOutsideJson as the web view reads a frame header, 64 MiB
};

void readLargest(benchmark::State& state, Reader reader, bool hostile)
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::size_t bytes = QV::maxStateBlobBytes;
    std::string before = R"({"prt": "{}", "state_ui": )", after = "}";
    if (reader == Reader::pageMessage || reader == Reader::frameHeader) {
        bytes = reader == Reader::pageMessage ? QV::maxPageMessageBytes : QV::maxFrameHeaderBytes;
        before = R"({"eventId": "__juce__invoke", "payload": {"name": "setState", "params": [)";
        after = R"(], "resultId": 1}})";
    }
    if (reader == Reader::stateRestore)
        processor.reset(createPluginFilter());
    const std::string text = hostile ? textThenEmptyObjects(bytes, before, after) : oneText(bytes, before, after);
    for (auto _ : state) {
        std::string error;
        bool read = false;
        switch (reader) {
        case Reader::stateBlob:
            read = QV::readPluginStateBlob(text.data(), text.size()).restore.has_value();
            break;
        case Reader::stateRestore:
            processor->setStateInformation(text.data(), static_cast<int>(text.size()));
            read = true;
            break;
        case Reader::pageMessage:
        case Reader::frameHeader:
            read = QV::readOutsideJson(text, {bytes, QV::maxOutsideJsonDepth}, error).has_value();
            break;
        }
        if (read == hostile && reader != Reader::stateRestore)
            state.SkipWithError(hostile ? "a hostile input was read" : "a plain input was refused");
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK_CAPTURE(readLargest, state_blob_plain, Reader::stateBlob, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLargest, state_blob_hostile, Reader::stateBlob, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLargest, state_restore_plain, Reader::stateRestore, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLargest, state_restore_hostile, Reader::stateRestore, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLargest, page_message_plain, Reader::pageMessage, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLargest, page_message_hostile, Reader::pageMessage, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLargest, frame_header_plain, Reader::frameHeader, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLargest, frame_header_hostile, Reader::frameHeader, true)->Unit(benchmark::kMillisecond);

// A data-reference file whose header claims 2^24 stereo frames of 16 bits
// (64 MiB of samples, within the limits) in 52 bytes, against a file that
// holds what its header claims: both are read only as far as their bytes.
void readAudioFile(benchmark::State& state, bool hostile)
{
    const std::uint32_t frames = hostile ? (1u << 24) : 2u;
    std::string wav = "RIFF";
    const auto put = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav += static_cast<char>((value >> (8 * i)) & 0xffu);
    };
    put(36 + 4 * frames, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(48000, 4);
    put(48000 * 4, 4);
    put(4, 2);
    put(16, 2);
    wav += "data";
    put(4 * frames, 4);
    wav += std::string(8, '\x10');
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (auto _ : state) {
        const auto reader = PRT::openDataRefMemory(formats, wav.data(), wav.size());
        if (reader == nullptr || PRT::checkDataRefLimits(*reader).isNotEmpty()) {
            state.SkipWithError("refused");
            break;
        }
        benchmark::DoNotOptimize(PRT::readInterleaved(*reader));
    }
}
BENCHMARK_CAPTURE(readAudioFile, wav_plain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(readAudioFile, wav_claiming_64_mib, true)->Unit(benchmark::kMicrosecond);

} // namespace
