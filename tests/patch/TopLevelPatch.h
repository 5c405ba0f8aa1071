#pragma once

#include "patch/prtmain.h"

#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// One top-level patch bound to a recording engine and initialised.
struct TopLevelPatch {
    testsupport::RecordingEngine engine;
    std::unique_ptr<VRB::prtmain> top = std::make_unique<VRB::prtmain>();

    void setUp()
    {
        top->setEngineAndPatcher(&engine, nullptr);
        top->initialize();
    }

    // Runs one block of constant input and returns the four outputs.
    std::vector<std::vector<double>> run(PRT::Index n, double left, double right)
    {
        std::vector<double> in0(n, left), in1(n, right);
        std::vector<std::vector<double>> outs(4, std::vector<double>(n, -7));
        const double* ins[] = {in0.data(), in1.data()};
        double* o[] = {outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data()};
        top->process(ins, 2, o, 4, n);
        engine.now += n * 1000.0 / top->currentSampleRate();
        return outs;
    }
};

// The same as a test fixture.
struct TopLevelFixture : ::testing::Test, TopLevelPatch {
    void SetUp() override { setUp(); }
};
