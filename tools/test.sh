#!/usr/bin/env bash
# Builds and runs every test, the way CI does (.ci/run, with CI=true):
#
#   set-up    the Debian packages and the locked npm packages (tools/setup.sh)
#   checks    C++ layout (clang-format), the page's JavaScript (ESLint,
#             Prettier), no analytics key in the tree
#   web       the page's tests in headless Chromium
#   release   the Release build (build/), everything in it
#   release-tests  every test of it with CTest
#   tsan      the threaded tests' build with ThreadSanitizer (build-tsan/)
#   tsan-tests
#   asan      the tests of hostile input and the DSP with AddressSanitizer
#             and UndefinedBehaviorSanitizer (build-asan/)
#   asan-tests
#
# Each stage prints its time when it ends, and the last lines list them all
# (also when a stage fails, which stops the run). VRB_JOBS sets the job count
# of the builds and of CTest, else one per core the process may use.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${VRB_JOBS:-$(nproc)}"
werror="$([[ "${CI:-}" == true ]] && echo ON || echo OFF)"

stage_names=()
stage_seconds=()
current=""
run_start=$SECONDS

minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

summary() {
  local status=$?
  echo "== stage times (VRB_JOBS=$jobs):"
  local i
  for i in "${!stage_names[@]}"; do
    printf '   %-14s %s\n' "${stage_names[$i]}" "$(minutes "${stage_seconds[$i]}")"
  done
  if [ -n "$current" ]; then
    printf '   %-14s FAILED after %s\n' "$current" "$(minutes $((SECONDS - current_start)))"
  fi
  printf '   %-14s %s\n' total "$(minutes $((SECONDS - run_start)))"
  exit "$status"
}
trap summary EXIT

# stage <name> <command> [argument ...]
stage() {
  current="$1"
  current_start=$SECONDS
  echo "== [$1] started"
  "${@:2}"
  stage_names+=("$1")
  stage_seconds+=($((SECONDS - current_start)))
  echo "== [$1] took $(minutes $((SECONDS - current_start)))"
  current=""
}

checks() {
  bash "$root/tools/check-format.sh"
  bash "$root/tools/web/check.sh"
  bash "$root/tools/check-secrets.sh"
}

# Release: the tests run on the build a user loads. In CI (CI=true) a
# warning in the project's own code fails the build.
release_build() {
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRB_WERROR="$werror"
  cmake --build "$root/build" -j "$jobs"
}
# ctest_run <build folder> [ctest argument ...]: CTest with each failed
# test's output, and when a test fails, its failed checks once more at the
# very end, where the tail of a long log still shows them.
ctest_run() {
  local folder="$1"
  shift
  ctest --test-dir "$folder" --output-on-failure -j "$jobs" "$@" && return 0
  local status=$?
  echo "== failed checks (from $folder/Testing/Temporary/LastTest.log):"
  grep -a -E -A2 '^ *FAILED: |\[  FAILED  \] [A-Za-z]|: Failure$|^ERROR|Timeout|runtime error:|Sanitizer' \
    "$folder/Testing/Temporary/LastTest.log" | grep -a -v -E '^\[  FAILED  \] [0-9]+ tests?,' | tail -n 60 || true
  return $status
}
release_tests() {
  ctest_run "$root/build"
}

# The sanitizer builds keep line tables only (-g1), so that stacks name files
# and lines. ThreadSanitizer's build compiles at -O1, its usual level (at -O0
# it instruments every stack access and compiles no faster). The
# AddressSanitizer build compiles at -O0: less than half the compile time of
# -O1 for the same checks, its tests taking one to two minutes longer. Only the
# targets their tests run are built. Each test program runs as 8 CTest
# entries of every 8th test (VRB_TEST_SHARDS, cmake/GTestEntries.cmake), not
# one process per test: a sanitized program takes one to two seconds to
# start, more than most tests.
# configure_sanitized <folder> <sanitizers> <optimisation>
configure_sanitized() {
  local flags="$3 -g1 -DNDEBUG"
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    -DVRB_SANITIZE="$2" -DVRB_BUILD_BENCH=OFF -DVRB_BUILD_PLUGIN=ON -DVRB_TEST_SHARDS=8
}

# Threaded code must be free of data races: the runtime, the processor's
# plain C++ core and one small JUCE-linked test of the processor's threads
# (host state save, program changes, audio), which compiles JUCE and the
# patch with ThreadSanitizer too; the other JUCE-linked tests are not built.
tsan_build() {
  configure_sanitized "$root/build-tsan" thread -O1
  cmake --build "$root/build-tsan" -j "$jobs" --target runtime_tests plugin_core_tests plugin_thread_tests
}
tsan_tests() {
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest_run "$root/build-tsan" -L "runtime|plugin_core|plugin_threads"
}

# Hostile input and the DSP under AddressSanitizer and UndefinedBehaviorSanitizer
# (with float-cast-overflow, which GCC leaves out of "undefined"): the
# runtime's and the processor core's tests (with the hostile-input corpus
# against the state, program and preset readers and the program paths, and
# web requests that outlive their client), the patch (the whole DSP), the
# renderer's numerics and HRIR reader, the resource tables, the editor with
# its web view, and every fuzz harness replayed once over its committed
# corpus (label fuzz_corpus; tools/fuzz.sh finds new inputs). JUCE and the
# patch are compiled with the sanitizers too. Left out here, as they run in
# the Release build: the four three-minute noise runs through the whole patch
# (label long), and the check that the VST3 bundle holds the web view
# program, which would build the bundle and the VST3 test host with JUCE
# once more.
asan_build() {
  configure_sanitized "$root/build-asan" address,undefined,float-cast-overflow -O0
  cmake --build "$root/build-asan" -j "$jobs" --target runtime_tests plugin_core_tests patch_tests rilk_tests \
    resources_tests editor_tests fuzz_harnesses
}
# Leaks of the web view program's GTK libraries and of JUCE's pending
# one-shot timers at exit are not ours: tools/lsan-suppressions.txt.
asan_tests() {
  ASAN_OPTIONS="halt_on_error=1 abort_on_error=1 detect_stack_use_after_return=1" \
  UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
  LSAN_OPTIONS="suppressions=$root/tools/lsan-suppressions.txt print_suppressions=0" \
    ctest_run "$root/build-asan" -L "runtime|plugin_core|patch|rilk|resources|editor|fuzz_corpus" -LE long \
    -E '^vst3_bundle_holds_webview_host$'
}

stage set-up bash "$root/tools/setup.sh" --tests
stage checks checks
stage web bash "$root/tools/web/test.sh"
stage release release_build
stage release-tests release_tests
stage tsan tsan_build
stage tsan-tests tsan_tests
stage asan asan_build
stage asan-tests asan_tests
