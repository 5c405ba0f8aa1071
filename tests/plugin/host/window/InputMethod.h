#pragma once

// What the window test's input method cases share: an IBus daemon of the
// case's own (on a session bus of its own, as in a desktop session), and
// the environment a web view program started meanwhile inherits
// (GTK_IM_MODULE, IBUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS).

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
// extension and no configuration program. With no engine, it hands every
// key back to the program that asked, unchanged, once it answers.
// Its files (the address file in its configuration folder, its cache) go
// to `folder`, which is removed at the end; the daemon is ended then.
//
// With `sessionBus`, it runs as in a desktop session: a D-Bus session bus
// of the case's own (dbus-daemon) runs beside it, on which it takes its
// well-known name. GTK's IBus module watches that name: only while it sees
// it does the module hand the daemon the keys a widget filters through its
// input method, rather than those of its own key snooper alone.
class InputMethodDaemon
{
public:
    InputMethodDaemon(std::filesystem::path folder, bool sessionBus);
    ~InputMethodDaemon();
    InputMethodDaemon(const InputMethodDaemon&) = delete;
    InputMethodDaemon& operator=(const InputMethodDaemon&) = delete;

    // Whether it runs and listens: it writes its address file once its
    // bus is up.
    bool listens() const;
    const std::string& address() const { return address_; }
    // The address of its session bus ("" for none).
    const std::string& sessionBus() const { return bus; }
    pid_t pid() const { return pid_; }
    // The engine every input context of the daemon takes, set with IBus's
    // own tool (`ibus engine`, of Debian's ibus) as a user sets it; the
    // engine the daemon then names ("" for none). The tool is given no X
    // display: it would set the keyboard layout of the engine there too,
    // and the case sets the layout itself.
    std::string setEngine(const std::string& name) const;
    // SIGSTOP: a daemon that answers nothing for a while; SIGCONT.
    void stop();
    void resume();

private:
    // `ibus` with `arguments` (words the case writes, nothing to quote)
    // on this daemon; the first line it prints.
    std::string runTool(const std::string& arguments) const;

    std::filesystem::path folder;
    std::string address_;
    pid_t pid_ = 0;
    std::string bus;
    pid_t busPid = 0;
};

// Whether the process maps a file whose path holds `name` (a library it
// loaded).
bool maps(pid_t pid, const std::string& name);

} // namespace vst3host
