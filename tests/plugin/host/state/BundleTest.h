#pragma once

// A test suite on the bundle the environment variable VRB_VST3_BUNDLE names,
// loaded once for the suite through its entry points; each test makes its
// own instances with the host context it gives.

#include "Vst3Session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vst3host {

class BundleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const char* bundle = std::getenv("VRB_VST3_BUNDLE");
        ASSERT_NE(bundle, nullptr) << "VRB_VST3_BUNDLE names no bundle";
        std::string error;
        module = Vst3Module::load(bundle, error);
        ASSERT_TRUE(module) << error;
    }
    static void TearDownTestSuite() { module.reset(); }

    // A new instance prepared for blocks of at most `maxBlock` samples; none,
    // with a failed check, when it cannot be made.
    static std::unique_ptr<Vst3Session> session(HostContext& host, int maxBlock = Vst3Session::maxBlock)
    {
        std::string error;
        auto made = Vst3Session::create(*module, host, error, maxBlock);
        EXPECT_TRUE(made) << error;
        return made;
    }

    static inline std::unique_ptr<Vst3Module> module;
};

} // namespace vst3host
