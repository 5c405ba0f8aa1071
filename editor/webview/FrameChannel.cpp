#include "editor/webview/FrameChannel.h"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace QV {
namespace {

bool writeAll(int fd, const void* data, std::size_t size)
{
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const auto written = ::send(fd, p, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        p += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const auto got = ::read(fd, p, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void putWord(unsigned char* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t getWord(const unsigned char* in)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return value;
}

} // namespace

bool writeFrame(int fd, const std::string& header, const void* body, std::size_t bodySize)
{
    if (header.size() > maxFrameHeaderBytes || bodySize > maxFrameBodyBytes)
        return false;
    unsigned char sizes[8];
    putWord(sizes, static_cast<std::uint32_t>(header.size()));
    putWord(sizes + 4, static_cast<std::uint32_t>(bodySize));
    return writeAll(fd, sizes, sizeof sizes) && writeAll(fd, header.data(), header.size()) &&
           (bodySize == 0 || writeAll(fd, body, bodySize));
}

bool readFrame(int fd, Frame& frame)
{
    unsigned char sizes[8];
    if (!readAll(fd, sizes, sizeof sizes))
        return false;
    const auto headerSize = getWord(sizes);
    const auto bodySize = getWord(sizes + 4);
    if (headerSize > maxFrameHeaderBytes || bodySize > maxFrameBodyBytes)
        return false;
    frame.header.resize(headerSize);
    frame.body.resize(bodySize);
    return readAll(fd, frame.header.data(), headerSize) && readAll(fd, frame.body.data(), bodySize);
}

} // namespace QV
