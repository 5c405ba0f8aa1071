// The whole plug-in's sound kept as a fixture: a one-sample impulse (1 s of
// output) and 2 s of white noise from a fixed seed, at 48 kHz in 512-frame
// host blocks, through the processor as createPluginFilter makes it, with the
// default program and two other factory programs. Every render must stay
// within -100 dB of the fixture: the energy of the difference, summed over
// both channels and every sample of the render, over the energy of the
// fixture's render, in dB (10 log10 of the ratio; an identical render is
// -inf dB). The fixture is the plug-in's render at the commit that wrote it;
// it guards work that must not change what the plug-in computes.
//
// The fixture (tests/plugin/data/golden_render_48k.bin, float32, about 3.5 MB)
// is written only on request, after a change that is meant to change the
// sound:
//
//   cmake --build build --target write_golden_render
//
// which runs this test with VRB_WRITE_GOLDEN_RENDER=1 set: the test then
// writes the file from the current renders instead of comparing with it.
//
// The renders are deterministic: the seeding clock of the patch's random
// generators is fixed while the processor is made and prepared.
#include "plugin/VRBAudioProcessor.h"

#include "runtime/Random.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace golden_render_test {

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kImpulseFrames = 48000;
constexpr int kNoiseFrames = 96000;
constexpr std::uint32_t kSeedingClock = 12345u;
constexpr double kLimitDb = -100.0;

// The fixture's layout, all little-endian: the magic "VRBGOLD1", the number
// of renders (u32), then per render its name's length (u32), the name's
// bytes, its channel count (u32), its frame count (u32) and the samples as
// float32, channel after channel.
constexpr char kMagic[8] = {'V', 'R', 'B', 'G', 'O', 'L', 'D', '1'};

struct Render
{
    std::string name;
    std::vector<std::vector<float>> channels;
};

// White noise in [-0.125, 0.125) (-18 dBFS peak, so that the limiter mostly
// rests): a 32-bit linear congruential generator (the constants of Numerical
// Recipes), its upper 24 bits scaled, left and right drawn in turn. Written out so that the input is the same on every platform.
std::vector<std::vector<float>> noiseInput(int frames)
{
    std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<std::size_t>(frames)));
    std::uint32_t state = 20240601u;
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i)
        for (auto& channel : in) {
            state = 1664525u * state + 1013904223u;
            channel[i] = 0.25f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
        }
    return in;
}

std::vector<std::vector<float>> impulseInput(int frames)
{
    std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
    in[0][0] = 1.0f;
    in[1][0] = 1.0f;
    return in;
}

// A fresh processor with the factory program `program` (0 is the default
// program it starts with), prepared at 48 kHz for 512-frame blocks, renders
// `input` block by block in place, as a host does.
Render render(int program, const std::string& signal, const std::vector<std::vector<float>>& input)
{
    PRT::setSeedingClockOverride(kSeedingClock);
    PRT::reseedSharedRandomState();
    std::unique_ptr<VRBAudioProcessor> processor{dynamic_cast<VRBAudioProcessor*>(createPluginFilter())};
    if (program != 0)
        processor->setCurrentProgram(program);
    processor->prepareToPlay(kRate, kBlock);
    PRT::setSeedingClockOverride(std::nullopt);

    Render out{processor->getProgramName(program).toStdString() + " / " + signal, {}};
    const int frames = static_cast<int>(input[0].size());
    out.channels.assign(2, std::vector<float>(static_cast<std::size_t>(frames)));
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    for (int start = 0; start < frames; start += kBlock) {
        const int n = std::min(kBlock, frames - start);
        buffer.setSize(2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, input[static_cast<std::size_t>(ch)].data() + start, n);
        processor->processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            std::memcpy(out.channels[static_cast<std::size_t>(ch)].data() + start, buffer.getReadPointer(ch),
                        static_cast<std::size_t>(n) * sizeof(float));
    }
    processor->releaseResources();
    return out;
}

// The default program, a large hall and a special space: different Sphere
// choices, decays and source positions.
std::vector<Render> renderAll()
{
    const auto impulse = impulseInput(kImpulseFrames);
    const auto noise = noiseInput(kNoiseFrames);
    std::vector<Render> renders;
    for (const int program : {0, 18, 24}) {
        renders.push_back(render(program, "impulse", impulse));
        renders.push_back(render(program, "noise", noise));
    }
    return renders;
}

void putU32(std::ofstream& out, std::uint32_t v)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.write(reinterpret_cast<const char*>(bytes), 4);
}

bool getU32(std::ifstream& in, std::uint32_t& v)
{
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4))
        return false;
    v = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
        std::uint32_t(bytes[3]) << 24;
    return true;
}

void writeFixture(const std::string& path, const std::vector<Render>& renders)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << "cannot write " << path;
    out.write(kMagic, sizeof kMagic);
    putU32(out, static_cast<std::uint32_t>(renders.size()));
    for (const auto& r : renders) {
        putU32(out, static_cast<std::uint32_t>(r.name.size()));
        out.write(r.name.data(), static_cast<std::streamsize>(r.name.size()));
        putU32(out, static_cast<std::uint32_t>(r.channels.size()));
        putU32(out, static_cast<std::uint32_t>(r.channels[0].size()));
        for (const auto& channel : r.channels)
            for (float sample : channel) {
                std::uint32_t bits;
                std::memcpy(&bits, &sample, sizeof bits);
                putU32(out, bits);
            }
    }
    ASSERT_TRUE(out.good()) << "writing " << path << " failed";
}

// Reads the fixture; a missing, truncated or foreign file gives an error.
bool readFixture(const std::string& path, std::vector<Render>& renders, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "no fixture at " + path;
        return false;
    }
    char magic[sizeof kMagic];
    std::uint32_t count = 0;
    if (!in.read(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || !getU32(in, count) ||
        count > 64) {
        error = path + " is not a golden render fixture";
        return false;
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        Render r;
        std::uint32_t nameLength = 0, channels = 0, frames = 0;
        if (!getU32(in, nameLength) || nameLength > 256) {
            error = path + " is truncated or damaged";
            return false;
        }
        r.name.resize(nameLength);
        if (!in.read(r.name.data(), nameLength) || !getU32(in, channels) || !getU32(in, frames) || channels > 8 ||
            frames > 10 * 48000) {
            error = path + " is truncated or damaged";
            return false;
        }
        r.channels.assign(channels, std::vector<float>(frames));
        for (auto& channel : r.channels)
            for (float& sample : channel) {
                std::uint32_t bits = 0;
                if (!getU32(in, bits)) {
                    error = path + " is truncated";
                    return false;
                }
                std::memcpy(&sample, &bits, sizeof bits);
            }
        renders.push_back(std::move(r));
    }
    return true;
}

// 10 log10(energy of (actual - expected) / energy of expected), both channels
// and every frame together; -inf when they are identical.
double errorDb(const Render& actual, const Render& expected)
{
    double error = 0.0, signal = 0.0;
    for (std::size_t ch = 0; ch < expected.channels.size(); ++ch)
        for (std::size_t i = 0; i < expected.channels[ch].size(); ++i) {
            const double e = expected.channels[ch][i];
            const double d = double(actual.channels[ch][i]) - e;
            error += d * d;
            signal += e * e;
        }
    if (error == 0.0)
        return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(error / signal);
}

double energy(const Render& r)
{
    double sum = 0.0;
    for (const auto& channel : r.channels)
        for (float s : channel)
            sum += double(s) * double(s);
    return sum;
}

TEST(GoldenRenderTest, WholePluginStaysWithinMinus100DbOfTheFixture)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const std::vector<Render> actual = renderAll();

    const std::string path = VRB_GOLDEN_RENDER_FILE;
    if (const char* write = std::getenv("VRB_WRITE_GOLDEN_RENDER"); write != nullptr && std::string(write) == "1") {
        writeFixture(path, actual);
        std::cout << "wrote " << path << "\n";
    }

    std::vector<Render> expected;
    std::string error;
    ASSERT_TRUE(readFixture(path, expected, error))
        << error << " (write it with: cmake --build <build> --target write_golden_render)";
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t k = 0; k < actual.size(); ++k) {
        SCOPED_TRACE(actual[k].name);
        ASSERT_EQ(expected[k].name, actual[k].name);
        ASSERT_EQ(expected[k].channels.size(), actual[k].channels.size());
        ASSERT_EQ(expected[k].channels[0].size(), actual[k].channels[0].size());
        // A silent fixture would compare nothing.
        ASSERT_GT(energy(expected[k]), 0.0);
        const double db = errorDb(actual[k], expected[k]);
        std::cout << "  " << actual[k].name << ": error " << db << " dB\n";
        EXPECT_LE(db, kLimitDb);
    }
}

} // namespace

} // namespace golden_render_test
