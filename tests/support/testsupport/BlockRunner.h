#pragma once

// The one way tests set up and run a generated block: bound to a recording
// engine, put through the set-up steps its owner runs, and fed whole signals
// in blocks. Allocates freely (test code, message thread).
#include "runtime/GeneratedSubpatcher.h"

#include "testsupport/RecordingEngine.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace testsupport {

using Signals = std::vector<std::vector<double>>;

// How far `setUpBlock` takes a block before its prepare. The top level and
// every owner run all steps (`All`); a block whose objects need no set-up is
// often tested with `InitializeOnly`, and `ObjectsOnly` skips only the data
// reference reservation.
enum class SetUpSteps { All, ObjectsOnly, InitializeOnly };

// Binds `block` to `engine` (no parent), initialises it, runs the chosen
// set-up steps and prepares it at `rate` for blocks of at most `maxBlock`.
inline void setUpBlock(PRT::GeneratedSubpatcher& block, RecordingEngine& engine, double rate, PRT::Index maxBlock,
                       SetUpSteps steps = SetUpSteps::All)
{
    block.bindTo(&engine, nullptr);
    block.initialize();
    if (steps != SetUpSteps::InitializeOnly)
        block.setUpObjects();
    if (steps == SetUpSteps::All)
        block.reserveDataRefs();
    block.prepareToProcess(rate, maxBlock, false);
}

// One `process` call over samples [start, start + n) of `inputs` into `outputs`.
inline void processSpan(PRT::GeneratedSubpatcher& block, const Signals& inputs, Signals& outputs, std::size_t start,
                        std::size_t n)
{
    std::vector<const double*> in;
    std::vector<double*> out;
    for (const auto& s : inputs)
        in.push_back(s.data() + start);
    for (auto& s : outputs)
        out.push_back(s.data() + start);
    block.process(in.data(), static_cast<PRT::Index>(in.size()), out.data(), static_cast<PRT::Index>(out.size()),
                  static_cast<PRT::Index>(n));
}

// What an output sample holds until the block writes it: a value no block
// under test writes, so a sample left unwritten shows.
inline constexpr double kUnwritten = -7;

// Feeds `inputs` (all of one length) through `block` in blocks of at most
// `blockSize` samples; returns `outputs` signals of the same length, each
// sample `unwritten` until the block writes it.
inline Signals runBlock(PRT::GeneratedSubpatcher& block, const Signals& inputs, PRT::Index outputs,
                        PRT::Index blockSize, double unwritten = kUnwritten)
{
    const std::size_t length = inputs.empty() ? 0 : inputs[0].size();
    Signals out(outputs, std::vector<double>(length, unwritten));
    for (std::size_t start = 0; start < length; start += blockSize)
        processSpan(block, inputs, out, start, std::min<std::size_t>(blockSize, length - start));
    return out;
}

// Runs `inputs` through `block` as one block (one `process` call, even for
// empty signals) into all of its outputs, each sample `unwritten` until the
// block writes it.
inline Signals runBlock(PRT::GeneratedSubpatcher& block, const Signals& inputs, double unwritten = kUnwritten)
{
    const std::size_t length = inputs.empty() ? 0 : inputs[0].size();
    Signals out(block.totalOutputs(), std::vector<double>(length, unwritten));
    processSpan(block, inputs, out, 0, length);
    return out;
}

inline std::vector<double> impulse(std::size_t length, double height = 1.0)
{
    std::vector<double> v(length, 0.0);
    v[0] = height;
    return v;
}

} // namespace testsupport
