#pragma once

// Reading a small file from outside whose size is bounded by what is read,
// not by the size the file system reports: a link to /proc/self/maps
// reports 0 bytes and holds far more, and a file may grow while it is read.
// POSIX; for the message thread (it blocks on the file system).

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QV {

struct BoundedRead
{
    enum class Outcome { read, notRegular, tooLarge, failed };
    Outcome outcome = Outcome::failed;
    std::string bytes; // when read
};

// The bytes of the regular file at `path`, at most `limit` of them: reads up
// to limit + 1 bytes, so that a longer file is told by its bytes. `flags`
// are added to open's (O_NOFOLLOW refuses a link). O_NONBLOCK keeps a FIFO
// from stalling the open; the file's type is taken from the opened file, so
// a path swapped after a check cannot slip through. Allocates limit + 1
// bytes.
inline BoundedRead readRegularFile(const char* path, std::size_t limit, int flags = 0)
{
    BoundedRead result;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0)
        return result;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        result.outcome = BoundedRead::Outcome::notRegular;
        return result;
    }
    std::string bytes(limit + 1, '\0');
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return result;
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (total > limit) {
        result.outcome = BoundedRead::Outcome::tooLarge;
        return result;
    }
    bytes.resize(total);
    result.outcome = BoundedRead::Outcome::read;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace QV
