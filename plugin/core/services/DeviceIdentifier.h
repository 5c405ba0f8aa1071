#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace QV {

// The machine's identifier that the usage event sends as its client id: the
// same text as JUCE 7's SystemStats::getUniqueDeviceID gives on Linux, worked
// out without starting a process (JUCE starts "cat" five times and "lscpu"
// once to get it). Plain file reads only; any thread; nothing is cached
// except by thisMachineDeviceIdentifier.

// The text the identifier is a hash of, as UTF-8, read below `root` ("/" on
// the machine itself):
// - sys/class/dmi/id/board_serial as the file holds it (line end included);
//   when it gives no text, bios_date, bios_release, bios_vendor and
//   bios_version of the same folder one after the other, each as its file
//   holds it;
// - then "cpu family", "model", "model name" and "vendor_id" of the first
//   processor in proc/cpuinfo, in this order, each value without the white
//   space around it.
// A file that is missing or cannot be read adds nothing. Each file's bytes
// are taken as text the way JUCE takes a process's output: one byte is the
// character of that number; UTF-16 with its byte-order mark; UTF-8 (its
// byte-order mark dropped) when the bytes are UTF-8, kept as they are
// (overlong forms included); Windows-1252 otherwise; the text ends at the
// first NUL byte. Files are read up to 64 KiB.
std::string deviceIdentifierText(const std::filesystem::path& root);

// The 64-bit hash of the text's characters (Unicode code points, from its
// UTF-8): h = h * 101 + c over every character up to the first NUL byte,
// starting at 0, modulo 2^64. An overlong form counts as the character it
// encodes (an overlong NUL as 0, without ending the text). A byte that starts
// no UTF-8 sequence counts as the character of its number
// (deviceIdentifierText never gives one).
std::uint64_t deviceIdentifierHash(std::string_view utf8Text);

// The identifier: the hash of deviceIdentifierText(root), in decimal.
std::string readDeviceIdentifier(const std::filesystem::path& root);

// readDeviceIdentifier("/"), read on the first call and kept for the life of
// the process; later calls return the kept text. Any thread.
std::string thisMachineDeviceIdentifier();

} // namespace QV
