/*
 * Parks a chosen thread inside a SIGUSR2 handler for the lifetime of a Hold object. The
 * constructor initialises three file-wide semaphores, installs the handler and signals the thread;
 * the handler posts `stopped` and blocks on `released`, which the destructor posts before it waits
 * for `left`. Overlapping holds would share, and so confuse, these semaphores.
 */
#include "ThreadHold.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace threadhold {

namespace {

sem_t stopped;
sem_t released;
sem_t left;

// Async-signal-safe: semaphores only; errno is kept for the interrupted code.
void holdHere(int)
{
    const int saved = errno;
    sem_post(&stopped);
    while (sem_wait(&released) != 0) {
    }
    sem_post(&left);
    errno = saved;
}

bool waitFor(sem_t& semaphore, int seconds)
{
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += seconds;
    // The deadline is absolute, so a retry after EINTR does not lengthen the wait.
    while (sem_timedwait(&semaphore, &until) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

} // namespace

pid_t currentThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

Hold::Hold(pid_t tid)
{
    if (tid <= 0)
        return;
    sem_init(&stopped, 0, 0);
    sem_init(&released, 0, 0);
    sem_init(&left, 0, 0);
    struct sigaction action = {};
    action.sa_handler = holdHere;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &action, nullptr);
    sent = syscall(SYS_tgkill, getpid(), tid, SIGUSR2) == 0;
    taken = sent && waitFor(stopped, 10);
}

Hold::~Hold()
{
    // A thread that stops late still finds its release waiting.
    if (sent)
        sem_post(&released);
    if (taken)
        waitFor(left, 10);
}

} // namespace threadhold
