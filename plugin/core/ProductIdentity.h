#pragma once

// The plug-in's version text, which the usage event and the update check
// send: the project's version from CMake's project() followed by the build
// number 0 ("1.0.4.0" for 1.0.4). The build gives it as VRB_VERSION_TEXT to
// every target that links vrb_plugin_version.
#ifndef VRB_VERSION_TEXT
#error "VRB_VERSION_TEXT is not defined: link the target vrb_plugin_version"
#endif

namespace QV {

inline constexpr const char* versionText = VRB_VERSION_TEXT;

} // namespace QV
