#pragma once

#include <functional>
#include <string>
#include <vector>

namespace QV {

// Starts a program from an argument vector: arguments[0] is the program
// (searched on PATH when it holds no "/"), the rest are passed to it one by
// one. Gives whether the program could be started. Tests install their own.
using ProcessLauncher = std::function<bool(const std::vector<std::string>& arguments)>;

// The system launcher: starts the program detached from this process (it is
// not a child that must be waited for), with no shell in between, standard
// input and output on /dev/null and none of this process's other open files.
// An empty vector, an empty program name, an argument holding a NUL byte or a
// program not found on PATH gives false and starts nothing.
bool launchDetachedProcess(const std::vector<std::string>& arguments);

// The program that shows a folder in the desktop's file manager.
inline constexpr const char* fileManagerProgram = "xdg-open";

} // namespace QV
