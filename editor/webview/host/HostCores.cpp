/*
 * Installs a seccomp filter on the calling thread that fails sched_setaffinity with EPERM and
 * allows the other system calls.
 */
#include "editor/webview/host/HostCores.h"

#include <cerrno>
#include <cstddef>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace QV {
namespace {

#if defined(__x86_64__)
constexpr unsigned thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned thisArchitecture = AUDIT_ARCH_AARCH64;
#else
// Zero marks an architecture the filter is not written for; keepToTheHostsCores then returns false
// and installs nothing.
constexpr unsigned thisArchitecture = 0;
#endif

} // namespace

bool keepToTheHostsCores()
{
    if constexpr (thisArchitecture == 0)
        return false;
    // Calls of another architecture's numbering (x86's 32-bit entry) are
    // let through: their numbers mean other calls.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_sched_setaffinity, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The length counts instructions, six here, not bytes. Jump offsets count instructions to
    // skip, so adding one above means adjusting them.
    const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // The order matters: without no_new_privs the kernel refuses a filter from an unprivileged
    // process.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}

} // namespace QV
