/*
 * Runs an ibus-daemon of the caller's own, with a private session bus if wanted, and keeps their
 * files in one folder that is wiped before and after. The bus must listen before ibus-daemon
 * starts, since its address is handed over in the environment; the destructor ends the two in the
 * opposite order. The constructor does not wait for ibus-daemon, so callers poll listens() before
 * they use setEngine(). Apart from that, ScopedVariable changes an environment variable for as
 * long as it lives, and maps() looks into another process's mapped files.
 */
#include "InputMethod.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vst3host {

using namespace std::chrono_literals;

ScopedVariable::ScopedVariable(const char* n, const std::optional<std::string>& value) : name(n)
{
    // Copied, because the text getenv points to may change with the next setenv. A variable that
    // was not set leaves `before` without a value, and the destructor then unsets it again.
    if (const char* old = std::getenv(name))
        before = old;
    set(value);
}

ScopedVariable::~ScopedVariable() { set(before); }

void ScopedVariable::set(const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

namespace {

// A program started with `arguments` and `environment`; 0 when it did not
// start.
pid_t spawn(std::vector<std::string> arguments, std::vector<std::string> environment, bool quiet = false)
{
    // These hold pointers into the strings of the two parameters, which are the function's own
    // copies and outlive the call. Both arrays must end with a null pointer.
    std::vector<char*> argv, envp;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    // Quiet: its stderr to /dev/null.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (quiet)
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    // The pid is used only after a successful start, as its value is unspecified otherwise.
    return started ? pid : 0;
}

// Ends a program of spawn's (SIGTERM, SIGKILL after 5 s) and reaps it.
void end(pid_t pid)
{
    // To kill(), pid 0 means the caller's whole process group. SIGCONT goes first because a
    // program halted by stop() would not act on SIGTERM.
    if (pid == 0)
        return;
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGTERM);
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    // waitpid gives 0 while the program runs. Its pid (reaped now) or -1 (reaped before, as
    // listens() may do) ends the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start > 5s)
            ::kill(pid, SIGKILL);
        ::usleep(10000);
    }
}

// Whether a Unix socket listens on the abstract address `name`.
bool abstractSocketListens(const std::string& name)
{
    // The kernel lists an abstract address with an "@" in front, at the end of the line.
    std::ifstream in("/proc/net/unix");
    for (std::string line; std::getline(in, line);)
        if (line.size() > name.size() &&
            line.compare(line.size() - name.size() - 1, std::string::npos, "@" + name) == 0)
            return true;
    return false;
}

} // namespace

InputMethodDaemon::InputMethodDaemon(std::filesystem::path f, bool sessionBus)
    : folder(std::move(f)), address_("unix:abstract=vst3-window-host-ibus-" + std::to_string(::getpid()))
{
    std::error_code error;
    // A file left by an earlier run would make listens() answer true too early.
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        // Matches only at the start of the text. These variables are dropped so that the values
        // added below have no duplicate; without a private bus the daemon is given no session bus
        // address.
        if (text.rfind("XDG_CONFIG_HOME=", 0) != 0 && text.rfind("XDG_CACHE_HOME=", 0) != 0 &&
            text.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0)
            environment.push_back(text);
    }
    if (sessionBus) {
        // No service is started on it for a name asked for (IBus's
        // portal, the accessibility bus); its stderr, which tells of
        // the file descriptors it may not have, goes nowhere.
        const std::string name = "vst3-window-host-session-" + std::to_string(::getpid());
        const auto configuration = folder / "session.conf";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before dbus-daemon reads it.
        std::ofstream(configuration) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                                        "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                                        "busconfig.dtd\">\n"
                                        "<busconfig><type>session</type><auth>EXTERNAL</auth><listen>unix:abstract="
                                     << name
                                     << "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                                        "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                        "</policy></busconfig>\n";
        // With --nofork the bus stays the process that was spawned, so end() reaches it by this
        // pid.
        busPid = spawn({"dbus-daemon", "--config-file=" + configuration.string(), "--nofork", "--nopidfile"},
                       environment, true);
        const auto start = std::chrono::steady_clock::now();
        while (busPid != 0 && !abstractSocketListens(name) && std::chrono::steady_clock::now() - start < 10s)
            ::usleep(10000);
        // No ibus-daemon is started without its bus. A bus that started but did not listen within
        // 10 s is still ended by the destructor.
        if (busPid == 0 || !abstractSocketListens(name))
            return;
        bus = "unix:abstract=" + name;
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    }
    environment.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (folder / "cache").string());
    // The address is fixed here so that runTool can name it without searching for it.
    pid_ = spawn(
        {"ibus-daemon", "--panel=disable", "--emoji-extension=disable", "--config=disable", "--address=" + address_},
        environment);
}

InputMethodDaemon::~InputMethodDaemon()
{
    end(pid_);
    end(busPid);
    std::error_code error;
    // Removed last, when neither program is left to write into it.
    std::filesystem::remove_all(folder, error);
}

std::string InputMethodDaemon::setEngine(const std::string& name) const
{
    runTool("engine " + name);
    // Asks for the engine now in force, so the caller can compare it with `name` to see whether
    // the change took effect.
    return runTool("engine");
}

std::string InputMethodDaemon::runTool(const std::string& arguments) const
{
    const std::string command = "env -u DISPLAY IBUS_ADDRESS='" + address_ + "' ibus " + arguments + " 2>/dev/null";
    FILE* tool = ::popen(command.c_str(), "r");
    if (tool == nullptr)
        return "";
    char line[256] = {};
    // Only the first line is taken, at most 255 characters of it; no output gives an empty string.
    const bool read = std::fgets(line, sizeof line, tool) != nullptr;
    ::pclose(tool);
    std::string text = read ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool InputMethodDaemon::listens() const
{
    // 0 means the child exists and has not ended, which holds for a stopped one too. Any other
    // answer means it has ended, and this call may have reaped it.
    if (pid_ == 0 || ::waitpid(pid_, nullptr, WNOHANG) != 0)
        return false;
    std::error_code error;
    // The daemon writes its address file here once it is up. While the folder is missing, `error`
    // is set and the loop has no entries.
    for (const auto& entry : std::filesystem::directory_iterator(folder / "config" / "ibus" / "bus", error))
        if (entry.is_regular_file())
            return true;
    return false;
}

// The halted daemon keeps its connections open but answers nothing until resume().
void InputMethodDaemon::stop() { ::kill(pid_, SIGSTOP); }

void InputMethodDaemon::resume() { ::kill(pid_, SIGCONT); }

// Finds `name` anywhere in a line of the process's memory map, so part of a library's file name is
// enough. A process that is gone or may not be read gives false.
bool maps(pid_t pid, const std::string& name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

} // namespace vst3host
