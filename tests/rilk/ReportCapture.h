#pragma once

// Runs an operation that must fail its contract and returns the failure with
// everything the reporter printed, so tests can check both.

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ferrix/matrix"

namespace ferrixtest {

struct Report {
    std::optional<ferrix::error> failure;
    std::string printed;
};

inline Report captureReport(const std::function<void()>& operation)
{
    Report report;
    testing::internal::CaptureStdout();
    try {
        operation();
    } catch (const ferrix::error& e) {
        report.failure = e;
    }
    report.printed = testing::internal::GetCapturedStdout();
    return report;
}

} // namespace ferrixtest
