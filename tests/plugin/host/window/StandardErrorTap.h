#pragma once

// What this process and the processes it starts write to stderr, kept line
// by line while it is passed on as before. The plug-in's web view program
// writes its complaints there (it inherits this process's stderr, as do
// WebKit's processes under it), so a test can look for a line of it.
//
// The tap points descriptor 2 at a pipe from its construction on: only
// processes started after that write into it. A thread copies what comes
// through to the stderr there was before, at once; what is still in the
// pipe when the process exits is copied out then too.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vst3host {

class StandardErrorTap
{
public:
    StandardErrorTap();
    // Points descriptor 2 back at the stderr there was before, after
    // passing on what came through so far.
    ~StandardErrorTap();
    StandardErrorTap(const StandardErrorTap&) = delete;
    StandardErrorTap& operator=(const StandardErrorTap&) = delete;

    // The number of whole lines seen so far.
    std::size_t lineCount() const;
    // The lines from line `first` (0: the first) on that hold `text`.
    std::vector<std::string> linesWith(const std::string& text, std::size_t first = 0) const;

    // Copies what the pipe holds now to the old stderr; called by the
    // thread, at the process's exit and on destruction.
    void drain();

private:
    void pass();

    int original = -1; // the stderr there was before
    int readEnd = -1;  // of the pipe, non-blocking
    int stopSignal[2]{-1, -1};
    mutable std::mutex lock;
    std::string partial; // the last line, not yet ended
    std::vector<std::string> lines;
    std::thread passer;
};

} // namespace vst3host
