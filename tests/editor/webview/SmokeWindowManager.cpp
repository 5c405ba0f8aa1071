// The web view's smoke entry runs its tests under xvfb-run: a window
// manager (openbox) runs for the whole run, started before any test
// initialises JUCE, as on every desktop. Nothing is started elsewhere.
#include <gtest/gtest.h>

#include "testsupport/WindowManager.h"

#include <cstdlib>
#include <memory>

namespace {

class WindowManagerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (std::getenv("VRB_WEBVIEW_SMOKE") != nullptr)
            manager = std::make_unique<testsupport::ScopedWindowManager>();
    }
    void TearDown() override { manager.reset(); }

private:
    std::unique_ptr<testsupport::ScopedWindowManager> manager;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new WindowManagerEnvironment());

} // namespace
