// The AAX deliverable's contract, exercised here where the AAX client cannot
// be built: a driver that calls the processor in the ways JUCE's AAX client
// does (its parameter registration with the bypass under "MasterBypassID",
// preparation at the largest block of 1024 and then smaller blocks, bypassed
// blocks, and the state chunk), against the plug-in's processor.

#include "ProcessorFixture.h"

#include "plugin/PRTParameters.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace aax_contract_test {

namespace {

constexpr const char* masterBypassId = "MasterBypassID";
constexpr int aaxMaxBlock = 1024;          // the largest block an AAX host gives
constexpr std::size_t aaxMaxIdLength = 31; // an AAX parameter identifier's characters at most

// What the AAX client does with one processor.
class AaxClientDriver
{
public:
    explicit AaxClientDriver(juce::AudioProcessor& client) : processor(client)
    {
        // Parameter registration: every host parameter by its identifier;
        // the bypass, the processor's own or one the client owns, under
        // "MasterBypassID".
        bypass = processor.getBypassParameter();
        if (bypass == nullptr) {
            ownedBypass = std::make_unique<juce::AudioParameterBool>(masterBypassId, "Master Bypass", false);
            bypass = ownedBypass.get();
        }
        for (auto* parameter : processor.getParameters()) {
            const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
            if (parameter == bypass)
                ids[parameter] = masterBypassId;
            else if (withId != nullptr)
                ids[parameter] = withId->getParameterID();
            else
                ids[parameter] = juce::String(parameter->getParameterIndex());
        }
        if (ownedBypass != nullptr)
            ids[ownedBypass.get()] = masterBypassId;
    }

    bool bypassIsHostOwned() const { return ownedBypass != nullptr; }
    juce::AudioProcessorParameter& bypassParameter() { return *bypass; }
    const std::map<juce::AudioProcessorParameter*, juce::String>& parameterIds() const { return ids; }

    void initialise(double sampleRate)
    {
        rate = sampleRate;
        processor.setRateAndBufferSizeDetails(rate, aaxMaxBlock);
        processor.prepareToPlay(rate, aaxMaxBlock);
        lastBlock = aaxMaxBlock;
    }

    void setBypass(bool on) { bypass->setValue(on ? 1.0f : 0.0f); }

    // One render call of n frames.
    void render(juce::AudioBuffer<float>& buffer)
    {
        const int n = buffer.getNumSamples();
        if (n != lastBlock) {
            lastBlock = n;
            processor.setRateAndBufferSizeDetails(rate, n);
            // n is never above the 1024 prepared for.
        }
        juce::MidiBuffer midi;
        if (bypass->getValue() >= 0.5f && processor.getBypassParameter() == nullptr)
            processor.processBlockBypassed(buffer, midi);
        else
            processor.processBlock(buffer, midi);
    }

    // The state chunk: what the processor writes, given back as it was.
    juce::MemoryBlock getChunk() const
    {
        juce::MemoryBlock chunk;
        processor.getStateInformation(chunk);
        return chunk;
    }
    void setChunk(const juce::MemoryBlock& chunk)
    {
        processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    }

private:
    juce::AudioProcessor& processor;
    juce::AudioProcessorParameter* bypass = nullptr;
    std::unique_ptr<juce::AudioParameterBool> ownedBypass;
    std::map<juce::AudioProcessorParameter*, juce::String> ids;
    double rate = 44100.0;
    int lastBlock = 0;
};

// Block sizes an AAX host gives after preparing at 1024.
const int aaxBlockSizes[] = {1024, 512, 256, 128, 64, 32, 441, 1000, 1};

float testInput(int channel, long t)
{
    return 0.25f * std::sin(0.021f * static_cast<float>(t) + 0.7f * static_cast<float>(channel));
}

void fill(juce::AudioBuffer<float>& buffer, long start)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, i, testInput(ch, start + i));
}

class AaxContract : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> plugin{createPluginFilter()};
};

TEST_F(AaxContract, ParametersRegisterUnderIdentifiersOfAtMost31CharactersWithOneMasterBypass)
{
    AaxClientDriver client(*plugin);
    std::set<juce::String> seen;
    int bypasses = 0;
    for (const auto& [parameter, id] : client.parameterIds()) {
        EXPECT_LE(static_cast<std::size_t>(id.length()), aaxMaxIdLength) << id;
        EXPECT_TRUE(seen.insert(id).second) << "duplicate " << id;
        bypasses += id == masterBypassId ? 1 : 0;
        EXPECT_FALSE(parameter->getName(31).isEmpty());
    }
    EXPECT_EQ(bypasses, 1);
    // The host's bypass is the patch's own Bypass, so no second one appears.
    EXPECT_FALSE(client.bypassIsHostOwned());
    EXPECT_EQ(client.bypassParameter().getName(100), "Bypass");
}

TEST_F(AaxContract, PreparedAt1024ItRendersEverySmallerBlockWithFiniteBoundedOutput)
{
    AaxClientDriver client(*plugin);
    client.initialise(48000.0);
    long t = 0;
    for (int round = 0; round < 3; ++round)
        for (const int n : aaxBlockSizes) {
            juce::AudioBuffer<float> buffer(2, n);
            fill(buffer, t);
            t += n;
            client.render(buffer);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i) {
                    const float y = buffer.getSample(ch, i);
                    ASSERT_TRUE(std::isfinite(y)) << n;
                    ASSERT_LT(std::abs(y), 8.0f) << n;
                }
        }
    // The latency stays what the preparation at 1024 reported.
    EXPECT_EQ(plugin->getLatencySamples(),
              QV::latencySamplesFor(VRBAudioProcessor::patchLatency, 48000.0, aaxMaxBlock, aaxMaxBlock));
}

// The host's bypass passes the dry input unchanged, delayed only by the block
// adapter (not at all when the host's block is the internal one), for each
// power-of-two block size a host may settle on after preparing at 1024.
TEST_F(AaxContract, TheHostBypassPassesTheDryInputUnchanged)
{
    for (const int n : {1024, 512, 64}) {
        std::unique_ptr<juce::AudioProcessor> instance{createPluginFilter()};
        AaxClientDriver client(*instance);
        client.initialise(48000.0);
        client.setBypass(true);
        std::vector<float> in[2], out[2];
        long t = 0;
        while (t < 48000) { // past the bypass ramp
            juce::AudioBuffer<float> buffer(2, n);
            fill(buffer, t);
            client.render(buffer);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i) {
                    in[ch].push_back(testInput(ch, t + i));
                    out[ch].push_back(buffer.getSample(ch, i));
                }
            t += n;
        }
        const auto total = out[0].size();
        const auto from = total / 2;
        const auto matchesAt = [&](std::size_t lag) {
            for (int ch = 0; ch < 2; ++ch)
                for (std::size_t i = from; i < total; ++i)
                    if (std::abs(out[ch][i] - in[ch][i - lag]) > 1e-6f)
                        return false;
            return true;
        };
        // The adapter holds back at most one internal block and one host block.
        const auto longest = static_cast<std::size_t>(aaxMaxBlock + n);
        std::size_t lag = 0;
        while (lag <= longest && !matchesAt(lag))
            ++lag;
        EXPECT_LE(lag, longest) << "no delayed copy of the input for blocks of " << n;
        if (n == aaxMaxBlock) {
            EXPECT_EQ(lag, 0u);
        }
    }
}

TEST_F(AaxContract, TheStateChunkRestoresEveryParameterInAFreshInstance)
{
    AaxClientDriver client(*plugin);
    client.initialise(44100.0);
    // Host automation moves a few parameters away from the first preset.
    int moved = 0;
    for (auto* parameter : plugin->getParameters())
        if (parameter != &client.bypassParameter() && moved < 4) {
            parameter->setValueNotifyingHost(parameter->getValue() < 0.5f ? 0.8f : 0.2f);
            ++moved;
        }
    // Two host blocks of 512 make one internal block, which brings the
    // changes into the patch.
    for (int b = 0; b < 2; ++b) {
        juce::AudioBuffer<float> buffer(2, 512);
        fill(buffer, b * 512);
        client.render(buffer);
    }
    const auto chunk = client.getChunk();
    ASSERT_GT(chunk.getSize(), 1u);
    EXPECT_EQ(static_cast<const char*>(chunk.getData())[chunk.getSize() - 1], '\0');

    std::unique_ptr<juce::AudioProcessor> restored{createPluginFilter()};
    AaxClientDriver restoredClient(*restored);
    restoredClient.initialise(44100.0);
    restoredClient.setChunk(chunk);
    // The client then reads every parameter back to tell the host.
    const auto& before = plugin->getParameters();
    const auto& after = restored->getParameters();
    ASSERT_EQ(before.size(), after.size());
    for (int i = 0; i < before.size(); ++i)
        EXPECT_NEAR(after[i]->getValue(), before[i]->getValue(), 1e-6f) << before[i]->getName(31);
    // And the chunk it gives back is the one it took.
    EXPECT_EQ(restoredClient.getChunk(), chunk);
}

TEST(AaxContractHostOwnedBypass, AProcessorWithoutItsOwnBypassIsBypassedUnchangedAndUnmetered)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testsupport::FilterProcessor fixture; // its patch has no Bypass parameter
    auto& processor = *fixture.processor;
    AaxClientDriver client(processor);
    ASSERT_TRUE(client.bypassIsHostOwned());
    EXPECT_EQ(client.parameterIds().at(&client.bypassParameter()), masterBypassId);

    client.initialise(48000.0);
    processor.editorOpened(); // meters run only while an editor is open
    QV::LevelMeters::Reading reading;
    processor.getLevelMeters().takeReading(reading);
    client.setBypass(true);
    for (const int n : aaxBlockSizes) {
        juce::AudioBuffer<float> buffer(2, n);
        fill(buffer, 0);
        juce::AudioBuffer<float> original(buffer);
        client.render(buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(buffer.getSample(ch, i), original.getSample(ch, i));
    }
    EXPECT_FALSE(processor.getLevelMeters().hasChanged());

    // Released, the processor runs again.
    client.setBypass(false);
    juce::AudioBuffer<float> buffer(2, 1024);
    fill(buffer, 0);
    juce::AudioBuffer<float> original(buffer);
    client.render(buffer);
    bool changed = false;
    for (int i = 0; i < 1024 && !changed; ++i)
        changed = buffer.getSample(0, i) != original.getSample(0, i);
    EXPECT_TRUE(changed);
}

} // namespace

} // namespace aax_contract_test
