// Reading JSON from outside at its member limits, with the names that cost
// the most: unique, in descending order (each new name goes first in JUCE's
// sorted pool of names), long where the byte limits allow, and in the patch
// state colliding in the tag hash that the runtime keys a state's members by.
// "State blob" reads a blob holding every part at its limit (the plug-in's
// own reader, then the whole restore into a processor); "page message" reads
// 16,384 members into JUCE's objects; "nlohmann's own builder" parses one
// object of 4,096 long names as nlohmann builds ordered objects, the way the
// reader worked before; "refused" is the scan that turns away a 16 MiB text
// with one member too many.
#include "plugin/JsonToVar.h"
#include "plugin/VRBAudioProcessor.h"
#include "plugin/core/state/PluginState.h"

#include <benchmark/benchmark.h>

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
// name 128 bytes long and all of one object's names in one tag hash.
std::string patchStateAtItsLimits()
{
    std::string text = "{";
    for (int object = 0; object < 8; ++object) {
        text += (object > 0 ? "," : "") + ("\"o" + std::to_string(object) + "\": {");
        for (int i = 0; i < 511; ++i) {
            std::string name;
            for (int bit = 0; bit < 9; ++bit)
                name += collidingBlocks[(i >> bit) & 1];
            name = std::string(128 - name.size(), 'p') + name;
            text += (i > 0 ? "," : "") + ("\"" + name + "\": 0.5");
        }
        text += "}";
    }
    return text + "}";
}

std::string quoted(const std::string& text) { return juce::JSON::toString(juce::var(text.c_str())).toStdString(); }

// A state blob with every part at its member limit: the patch state above,
// program values of 4,096 members, and the page's two states of 4,096
// members each, with names as long as their byte shares allow.
std::string stateBlobAtEveryLimit()
{
    return "{\"prt\": " + quoted(patchStateAtItsLimits()) +
           ", \"ui_w\": 817, \"ui_skin\": 0, \"state_ui\": " + objectWithMembers(4096, 1400, "u") +
           ", \"state_plugin\": " + objectWithMembers(4096, 1400, "s") +
           R"(, "program": {"type": 1, "index": -1, "name": "User/Many", "values": )" +
           objectWithMembers(4096, 200, "v") + "}}";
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

// Every iteration reads names JUCE has not pooled yet.
void BM_PageMessageAtMemberLimits(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string prefix = "r" + std::to_string(round++);
        std::string text = "[";
        for (int object = 0; object < 4; ++object)
            text += (object > 0 ? "," : "") + objectWithMembers(4096, 24, prefix + "o" + std::to_string(object));
        text += "]";
        state.ResumeTiming();
        std::string error;
        const auto value = QV::readOutsideJson(text, {}, error);
        if (!value)
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_PageMessageAtMemberLimits)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReaderOfOneObjectOfLongNames(benchmark::State& state)
{
    const std::string text = objectWithMembers(4096, 4000, "");
    for (auto _ : state) {
        std::string error;
        benchmark::DoNotOptimize(QV::parseOutsideOrderedJson(text, error));
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReaderOfOneObjectOfLongNames)->Unit(benchmark::kMillisecond);

void BM_NlohmannsOwnBuilderOfOneObjectOfLongNames(benchmark::State& state)
{
    const std::string text = objectWithMembers(4096, 4000, "");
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

} // namespace
