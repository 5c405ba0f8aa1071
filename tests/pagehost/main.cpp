// vrb_page_host: the product's processor and editor for a page that runs in
// a browser driven by another program. Lines of JSON come in on stdin and go
// out on stdout (see StdioWebViewPeer and PageHost); anything else the
// process prints goes to stderr. The program ends when stdin closes.

#include "PageHost.h"

#include <cerrno>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// Writes whole lines to a descriptor; callable from any thread.
class LineOutput {
public:
    explicit LineOutput(int descriptor) : fd(descriptor) {}

    void write(const std::string& line)
    {
        const std::lock_guard lock(mutex);
        const std::string text = line + "\n";
        for (size_t done = 0; done < text.size();) {
            const auto n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

private:
    int fd;
    std::mutex mutex;
};

} // namespace

int main()
{
    // The protocol keeps the real stdout; the libraries' own prints go to
    // stderr so that they cannot break a line.
    const int protocolFd = ::dup(STDOUT_FILENO);
    if (protocolFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    LineOutput output(protocolFd);

    juce::ScopedJuceInitialiser_GUI gui;
    auto* messageManager = juce::MessageManager::getInstance();
    {
        vrbtest::PageHost host([&output](const std::string& line) { output.write(line); });
        host.openEditor();

        // Lines reach the host on the message thread, in order; the end of
        // stdin ends the dispatch loop after every line before it.
        std::thread reader([&host, messageManager] {
            std::string line;
            while (std::getline(std::cin, line))
                juce::MessageManager::callAsync([&host, line] { host.receive(line); });
            juce::MessageManager::callAsync([messageManager] { messageManager->stopDispatchLoop(); });
        });
        messageManager->runDispatchLoop();
        reader.join();
    }
    ::close(protocolFd);
    return 0;
}
