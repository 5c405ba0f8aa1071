#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QV {

// Framed messages between the plug-in and its web view program over a
// stream socket. A frame is the header's byte count and the body's byte
// count (each 32 bits, little-endian), the header (JSON text) and the body
// (raw bytes, empty for most messages). Plain C++ so that both ends build it.
struct Frame
{
    std::string header;
    std::vector<std::byte> body;
};

inline constexpr std::uint32_t maxFrameHeaderBytes = 64u * 1024u * 1024u;
inline constexpr std::uint32_t maxFrameBodyBytes = 256u * 1024u * 1024u;

// Writes the whole frame, retrying after interruptions; false when the
// socket fails or is closed (or a part is larger than its maximum). Blocks
// while the socket's buffer is full. Callers serialise their writes.
bool writeFrame(int fd, const std::string& header, const void* body = nullptr, std::size_t bodySize = 0);

// Reads one whole frame; false at the end of the stream, on an error or for
// a frame larger than the maximums (the stream is then unusable).
bool readFrame(int fd, Frame& frame);

} // namespace QV
