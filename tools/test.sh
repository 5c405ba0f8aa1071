#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test, then
# builds the plain C++ tests (runtime and the processor's core) and the
# processor's thread test with ThreadSanitizer and runs them again, and last builds the runtime's and the processor's core
# tests (with the hostile-input corpus against every reader of outside data)
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# VRB_JOBS sets the job count, else one job per core.
jobs="${VRB_JOBS:-$(nproc)}"

bash "$root/tools/setup.sh"
bash "$root/tools/check-format.sh"
bash "$root/tools/web/check.sh"
bash "$root/tools/check-secrets.sh"

# The web page's tests in headless Chromium (npm ci first; about two minutes).
bash "$root/tools/web/test.sh"

# Release: the tests run on the build a user loads. In CI (CI=true) a
# warning in the project's own code fails the main build.
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVRB_WERROR="$([[ "${CI:-}" == true ]] && echo ON || echo OFF)"
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

# Threaded code must be free of data races. The sanitised build holds the
# runtime, the processor's plain C++ core and one small JUCE-linked test of
# the processor's threads (host state save, program changes, audio), which
# compiles JUCE and the patch with ThreadSanitizer too (about 4 minutes at
# -j2 from a cold cache); the other JUCE-linked tests are not built here.
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVRB_SANITIZE=thread -DVRB_BUILD_BENCH=OFF -DVRB_BUILD_PLUGIN=ON
cmake --build "$root/build-tsan" -j "$jobs" --target runtime_tests plugin_core_tests plugin_thread_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$root/build-tsan" -L "runtime|plugin_core|plugin_threads" --output-on-failure -j "$jobs"

# Hostile input (state blobs, program files, program names, the runtime's
# preset readers, corrupted HRIR sets against ferrix's reader) must not reach
# a memory fault or undefined behaviour, nor may a web request that outlives
# its client. Only
# the core's test binary is built here: it holds the corpus and links the
# runtime's readers. The runtime's own tests run here too, so its leaks and
# memory faults show.
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVRB_SANITIZE=address,undefined -DVRB_BUILD_BENCH=OFF -DVRB_BUILD_PLUGIN=OFF
cmake --build "$root/build-asan" -j "$jobs" --target runtime_tests plugin_core_tests ferrix_tests resources_tests
ASAN_OPTIONS="halt_on_error=1 abort_on_error=1 detect_stack_use_after_return=1" \
UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
  ctest --test-dir "$root/build-asan" -L "runtime|plugin_core|rilk|resources" --output-on-failure -j "$jobs"
