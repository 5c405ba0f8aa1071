#pragma once

// The plug-in's connection of the web-service client to the platform: where
// its settings come from, how replies reach the message thread, what it tells
// about the machine and the host, and where its errors are logged.

#include "plugin/core/services/Backend.h"

#include <string>

namespace QV {

// The usage event's measurement identifier and API secret, as the product
// processor hands them to the maker's layer.
struct AnalyticsConfig
{
    std::string measurementId;
    std::string apiSecret;
};

// Settings from "services.json" in the per-user data folder and the
// environment; the libcurl transport (http and https, the system's
// certificate authorities); replies posted to JUCE's message thread; errors
// to the debug log (category "web"); the host's description and the OS name
// from JUCE; the device identifier JUCE would give, read without starting a
// process and only when a usage event is sent.
Backend::Services makePlatformWebServices();

// The analytics values of a set of services' settings.
AnalyticsConfig analyticsConfigFrom(const WebServiceSettings& settings);

} // namespace QV
