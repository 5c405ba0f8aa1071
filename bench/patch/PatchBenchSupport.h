#pragma once

#include "patch/prtmain.h"

#include "testsupport/FakeEngine.h"

#include <cmath>
#include <memory>
#include <vector>

namespace patchbench {

// A top level (or a class derived from it) on `engine`: initialised, prepared
// for `rate` and `n` frames, and every parameter applied once with its value.
template <typename Top = VRB::prtmain>
std::unique_ptr<Top> startedTopLevel(testsupport::FakeEngine& engine, double rate, PRT::Index n)
{
    auto top = std::make_unique<Top>();
    top->setEngineAndPatcher(&engine, nullptr);
    top->initialize();
    top->prepareToProcess(rate, n, false);
    for (PRT::ParameterIndex index = 0; index < VRB::prtmain::kParameterCount; ++index)
        top->onParameterBang(index, 0);
    return top;
}

// n frames of a sine (left) and a cosine (right) in, four outputs.
struct StereoBlock {
    explicit StereoBlock(PRT::Index n) : left(n), right(n), o0(n), o1(n), o2(n), o3(n)
    {
        for (PRT::Index i = 0; i < n; ++i) {
            left[i] = std::sin(0.01 * static_cast<double>(i));
            right[i] = std::cos(0.013 * static_cast<double>(i));
        }
    }
    std::vector<double> left, right, o0, o1, o2, o3;
    const double* ins[2] = {left.data(), right.data()};
    double* outs[4] = {o0.data(), o1.data(), o2.data(), o3.data()};
};

} // namespace patchbench
