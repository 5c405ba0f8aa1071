/*
 * Moves length-prefixed messages over a descriptor with blocking reads and writes. Both directions
 * share one layout, eight bytes of sizes, then header, then body, and check the same maximums
 * before any payload moves. writeFrame sends the parts one after another, while encodeFrame builds
 * the same bytes in one string to be sent later. No state is kept between calls, so a failure
 * partway through a frame leaves the stream without a known frame boundary.
 */
#include "editor/webview/FrameChannel.h"

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace QV {
namespace {

bool readAll(int fd, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const auto got = ::read(fd, p, size);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the stream; bytes already read of an unfinished part do not count as
        // success.
        if (got <= 0)
            return false;
        p += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Bytes read into a buffer at a time: a buffer is never made larger than
// what has arrived plus one step.
constexpr std::size_t readStepBytes = 64u * 1024u;

// Reads `size` bytes into `buffer` (a string or a byte vector), growing it a
// step at a time as they arrive.
template <typename Buffer>
bool readGrowing(int fd, Buffer& buffer, std::size_t size)
{
    buffer.clear();
    while (buffer.size() < size) {
        const std::size_t done = buffer.size();
        // For 150000 bytes the steps are 65536, 65536 and 18928.
        const std::size_t step = std::min(readStepBytes, size - done);
        buffer.resize(done + step);
        if (!readAll(fd, buffer.data() + done, step))
            return false;
    }
    return true;
}

void putWord(unsigned char* out, std::uint32_t value)
{
    // Shifting fixes the byte order whatever the machine's own: 258 is stored as 2, 1, 0, 0.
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

bool writeAllBytes(int fd, const void* data, std::size_t size)
{
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; SIGPIPE would by
        // default end the whole process.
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

bool writeFrame(int fd, const std::string& header, const void* body, std::size_t bodySize)
{
    if (header.size() > maxFrameHeaderBytes || bodySize > maxFrameBodyBytes)
        return false;
    unsigned char sizes[8];
    putWord(sizes, static_cast<std::uint32_t>(header.size()));
    putWord(sizes + 4, static_cast<std::uint32_t>(bodySize));
    // A false from here may leave part of a frame sent, unlike the size check above, which sends
    // nothing.
    return writeAllBytes(fd, sizes, sizeof sizes) && writeAllBytes(fd, header.data(), header.size()) &&
           (bodySize == 0 || writeAllBytes(fd, body, bodySize));
}

std::string encodeFrame(const std::string& header, const void* body, std::size_t bodySize)
{
    if (header.size() > maxFrameHeaderBytes || bodySize > maxFrameBodyBytes)
        return {};
    std::string bytes(8, '\0');
    auto* sizes = reinterpret_cast<unsigned char*>(bytes.data());
    putWord(sizes, static_cast<std::uint32_t>(header.size()));
    putWord(sizes + 4, static_cast<std::uint32_t>(bodySize));
    // Reserving may move the string's storage, so `sizes` must not be used from here on.
    bytes.reserve(8 + header.size() + bodySize);
    bytes += header;
    if (bodySize > 0)
        bytes.append(static_cast<const char*>(body), bodySize);
    return bytes;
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
    return readGrowing(fd, frame.header, headerSize) && readGrowing(fd, frame.body, bodySize);
}

} // namespace QV
