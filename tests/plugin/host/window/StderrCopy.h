#pragma once

// What this process writes to stderr, and so every program it starts from
// then on (the plug-in's web view program, WebKit's processes under it),
// kept in a file so that a test can read the lines a program wrote. The
// text still reaches the stderr the process was given, unchanged: `tee`
// passes it on and writes the copy, so that what this process writes just
// before it ends (Xlib's default error handler, say) is passed on too.
//
// Made on the host's thread before the plug-in is loaded; lines are read on
// that thread.

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vst3host {

class StderrCopy
{
public:
    // Nothing is copied, and no line read, when tee cannot be started;
    // stderr then stays as it was.
    StderrCopy();
    // Gives the process its stderr back, waits a moment for tee to pass on
    // what it still holds, and removes the copy.
    ~StderrCopy();
    StderrCopy(const StderrCopy&) = delete;
    StderrCopy& operator=(const StderrCopy&) = delete;

    bool copying() const { return tee > 0; }
    // Where the copy ends now: the lines written from here on are
    // linesSince(mark).
    std::uint64_t end() const;
    // The whole lines written since `mark`, and the last line not yet ended.
    std::vector<std::string> linesSince(std::uint64_t mark) const;

private:
    std::string file;
    int original = -1; // the stderr the process was given
    pid_t tee = 0;
};

} // namespace vst3host
