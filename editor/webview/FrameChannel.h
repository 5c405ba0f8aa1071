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

// The most UTF-8 bytes a message from the page may have: the plug-in reads
// none longer, and the web view program sends none longer. The program sends
// a message as the text of a "message" frame's header, which JSON writes
// escaped: a quote, a backslash, a tab, a line feed or a carriage return
// takes two bytes, other control characters six. A message that is JSON
// text holds no other control characters, so every message the plug-in can
// read fits a header; a longer escape is left out by the program.
inline constexpr std::uint32_t maxPageMessageBytes = 16u * 1024u * 1024u;
static_assert(2u * maxPageMessageBytes + 64u <= maxFrameHeaderBytes,
              "every page message the plug-in reads fits a frame header");

// Writes the whole frame, retrying after interruptions; false when the
// socket fails or is closed (or a part is larger than its maximum). Blocks
// while the socket's buffer is full. Callers serialise their writes.
bool writeFrame(int fd, const std::string& header, const void* body = nullptr, std::size_t bodySize = 0);

// The bytes writeFrame sends for a frame: the two sizes, the header and the
// body. Empty when a part is larger than its maximum.
std::string encodeFrame(const std::string& header, const void* body = nullptr, std::size_t bodySize = 0);

// Writes all `size` bytes, retrying after interruptions; false when the
// socket fails or is closed. Blocks while the socket's buffer is full.
bool writeAllBytes(int fd, const void* data, std::size_t size);

// Reads one whole frame from any readable descriptor (a socket, a pipe, a
// file); false at the end of the stream, on an error or for a frame larger
// than the maximums (the stream is then unusable). The sizes are outside
// input: the buffers grow only as the bytes arrive, so a frame that claims
// more than it sends costs no more memory than it sent.
bool readFrame(int fd, Frame& frame);

} // namespace QV
