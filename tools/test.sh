#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test, then
# builds the plain C++ tests (runtime and the processor's core) and the
# processor's thread test with ThreadSanitizer and runs them again, and last
# builds the tests of the runtime, the processor's core, the patch, the
# renderer, the resources and the editor, and the fuzz harnesses over their
# corpora, with AddressSanitizer and UndefinedBehaviorSanitizer and runs them.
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

# Hostile input and the DSP under AddressSanitizer and UndefinedBehaviorSanitizer
# (with float-cast-overflow, which GCC leaves out of "undefined"): the
# runtime's and the processor core's tests (with the hostile-input corpus
# against the state, program and preset readers and the program paths, and
# web requests that outlive their client), the patch (the whole DSP), the
# renderer's numerics and HRIR reader, the resource tables, the editor with
# its web view, and every fuzz harness replayed once over its committed
# corpus (label fuzz_corpus; tools/fuzz.sh finds new inputs). JUCE and the
# patch are compiled with the sanitizers too; only the targets these tests
# run are built. Left out here, as they run in the build above: the four
# three-minute noise runs through the whole patch (label long), and the
# check that the VST3 bundle holds the web view program, which would build
# the bundle and the VST3 test host with JUCE once more. -O1 with line
# tables only: the sanitizers' usual level, and half the compile time of
# -O2 -g (a third for JUCE's modules), which is most of this stage.
asan_flags="-O1 -g1 -DNDEBUG"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$asan_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$asan_flags" \
  -DVRB_SANITIZE=address,undefined,float-cast-overflow -DVRB_BUILD_BENCH=OFF -DVRB_BUILD_PLUGIN=ON
cmake --build "$root/build-asan" -j "$jobs" --target runtime_tests plugin_core_tests patch_tests rilk_tests \
  resources_tests editor_tests fuzz_harnesses
# Leaks of the web view program's GTK libraries and of JUCE's pending
# one-shot timers at exit are not ours: tools/lsan-suppressions.txt.
ASAN_OPTIONS="halt_on_error=1 abort_on_error=1 detect_stack_use_after_return=1" \
UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
LSAN_OPTIONS="suppressions=$root/tools/lsan-suppressions.txt print_suppressions=0" \
  ctest --test-dir "$root/build-asan" -L "runtime|plugin_core|patch|rilk|resources|editor|fuzz_corpus" -LE long \
  -E '^vst3_bundle_holds_webview_host$' --output-on-failure -j "$jobs"
