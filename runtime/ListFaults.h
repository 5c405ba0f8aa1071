#pragma once

namespace PRT {

// List faults (reading or writing past the end, shifting an empty list) never
// stop processing. Only the first fault in the life of the process is
// reported; later ones are silent, whichever kind they are.
using ListFaultSink = void (*)(const char* message);

// Reports a fault unless one was reported before. Safe to call from any thread.
void reportListFault(const char* message) noexcept;

// True once a fault has been reported.
bool listFaultReported() noexcept;

// Test hooks: clear the "already reported" flag, and send messages somewhere
// other than standard output (nullptr restores standard output).
void resetListFaultFlag() noexcept;
void setListFaultSink(ListFaultSink sink) noexcept;

inline constexpr const char* kListIndexOutOfRange = "list index out of range";
inline constexpr const char* kCannotShiftEmptyList = "cannot shift out of empty list";

} // namespace PRT
