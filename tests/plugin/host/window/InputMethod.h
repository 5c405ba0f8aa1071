#pragma once

// What the window test's input method cases share: an IBus daemon of the
// case's own, and the environment a web view program started meanwhile
// inherits (GTK_IM_MODULE, IBUS_ADDRESS).

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace vst3host {

// A variable of this process's environment set (or unset, for no value)
// while the object lives, and as it was before at the end. A view started
// meanwhile starts its web view program with it: the program inherits this
// process's environment.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const std::optional<std::string>& value);

    const char* name;
    std::optional<std::string> before;
};

// An IBus daemon of the case's own (ibus-daemon, of Debian's ibus), on an
// abstract socket named after this process, with no panel, no emoji
// extension and no configuration program. It has no engine, so it hands
// every key back to the program that asked, unchanged, once it answers.
// Its files (the address file in its configuration folder, its cache) go
// to `folder`, which is removed at the end; the daemon is ended then.
class InputMethodDaemon
{
public:
    explicit InputMethodDaemon(std::filesystem::path folder);
    ~InputMethodDaemon();
    InputMethodDaemon(const InputMethodDaemon&) = delete;
    InputMethodDaemon& operator=(const InputMethodDaemon&) = delete;

    // Whether it runs and listens: it writes its address file once its
    // bus is up.
    bool listens() const;
    const std::string& address() const { return address_; }
    pid_t pid() const { return pid_; }
    // SIGSTOP: a daemon that answers nothing for a while; SIGCONT.
    void stop();
    void resume();

private:
    std::filesystem::path folder;
    std::string address_;
    pid_t pid_ = 0;
};

// Whether the process maps a file whose path holds `name` (a library it
// loaded).
bool maps(pid_t pid, const std::string& name);

} // namespace vst3host
