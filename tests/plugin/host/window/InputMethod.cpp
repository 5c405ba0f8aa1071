#include "InputMethod.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vst3host {

using namespace std::chrono_literals;

ScopedVariable::ScopedVariable(const char* n, const std::optional<std::string>& value) : name(n)
{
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

InputMethodDaemon::InputMethodDaemon(std::filesystem::path f)
    : folder(std::move(f)), address_("unix:abstract=vst3-window-host-ibus-" + std::to_string(::getpid()))
{
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.rfind("XDG_CONFIG_HOME=", 0) != 0 && text.rfind("XDG_CACHE_HOME=", 0) != 0)
            environment.push_back(text);
    }
    environment.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (folder / "cache").string());
    std::vector<std::string> arguments{"ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                                       "--config=disable", "--address=" + address_};
    std::vector<char*> argv, envp;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        pid_ = 0;
}

InputMethodDaemon::~InputMethodDaemon()
{
    if (pid_ != 0) {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto start = std::chrono::steady_clock::now();
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() - start > 5s)
                ::kill(pid_, SIGKILL);
            ::usleep(10000);
        }
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

bool InputMethodDaemon::listens() const
{
    if (pid_ == 0 || ::waitpid(pid_, nullptr, WNOHANG) != 0)
        return false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "config" / "ibus" / "bus", error))
        if (entry.is_regular_file())
            return true;
    return false;
}

void InputMethodDaemon::stop() { ::kill(pid_, SIGSTOP); }

void InputMethodDaemon::resume() { ::kill(pid_, SIGCONT); }

bool maps(pid_t pid, const std::string& name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

} // namespace vst3host
