// An HRIR set as the renderer loads it (rilk::binauralizer::load through its
// resource lookup, then ferrix::hrirtools::readbin and the transform into
// spectra): the input stands for the embedded set of 48 kHz. A set the
// renderer takes must render a block of two sources and give finite samples.

#include "FuzzCheck.h"

#include "rilk/Binauralizer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {

const std::uint8_t* inputData = nullptr;
std::size_t inputSize = 0;

const char* lookUp(const char* name, int& size)
{
    size = static_cast<int>(inputSize);
    return std::string(name) == "fuzz_48000" ? reinterpret_cast<const char*>(inputData) : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return 0; // the resource lookup gives sizes as int
    inputData = data;
    inputSize = size;

    constexpr int frames = 64;
    rilk::binauralizer engine(&lookUp);
    const std::string templates[] = {"fuzz_%i"};
    engine.prepare(48000, frames, templates);

    const float azimuths[] = {30.0f, -100.0f};
    const float elevations[] = {0.0f, 45.0f};
    engine.setsources(azimuths, elevations);
    std::vector<double> input(frames, 0.0);
    input[0] = 1.0;
    const double* inputs[] = {input.data(), input.data()};
    std::vector<std::vector<double>> outputs(2, std::vector<double>(frames));
    double* outs[] = {outputs[0].data(), outputs[1].data()};
    for (int block = 0; block < 2; ++block) {
        engine.process(inputs, 2, outs, 2);
        for (const auto& channel : outputs)
            for (const double v : channel)
                fuzzsupport::check(std::isfinite(v), "a set the renderer took renders a sample that is not finite");
    }
    return 0;
}
