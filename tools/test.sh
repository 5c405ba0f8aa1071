#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test, then
# builds the plain C++ tests (runtime and the processor's core) with
# ThreadSanitizer and runs them again, and the processor core's tests once
# more with AddressSanitizer.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

bash "$root/tools/setup.sh"

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

# Threaded code must be free of data races. JUCE is not built here: the
# sanitised build holds the runtime and the processor's plain C++ core.
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVRB_SANITIZE=thread -DVRB_BUILD_BENCH=OFF -DVRB_BUILD_PLUGIN=OFF
cmake --build "$root/build-tsan" -j "$jobs" --target runtime_tests plugin_core_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$root/build-tsan" -L "runtime|plugin_core" --output-on-failure -j "$jobs"

# The processor core's tests (the web services' request threads among them)
# once more under AddressSanitizer: no use after free when a request outlives
# its client.
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVRB_SANITIZE=address -DVRB_BUILD_BENCH=OFF -DVRB_BUILD_PLUGIN=OFF
cmake --build "$root/build-asan" -j "$jobs" --target plugin_core_tests
ASAN_OPTIONS="detect_leaks=1" \
  ctest --test-dir "$root/build-asan" -L "plugin_core" --output-on-failure -j "$jobs"
