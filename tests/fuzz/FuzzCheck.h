#pragma once

// A property every input must keep. A broken one is a finding like a crash:
// the reason goes to stderr and the process aborts, so that libFuzzer keeps
// the input and a replay of it fails.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

inline void check(bool holds, const std::string& what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzzsupport
