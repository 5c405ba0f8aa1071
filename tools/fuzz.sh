#!/usr/bin/env bash
# Fuzzes every reader of outside input with libFuzzer.
#
#   tools/fuzz.sh [seconds] [harness ...]
#
# Builds the harnesses of tests/fuzz/ with clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer into build-fuzz/ (its own build folder, JUCE
# and the patch included), then runs each harness (all, or those named, e.g.
# state_blob) for the given time (default 60 s), starting from its committed
# corpus. Each harness runs as one libFuzzer job that goes on after a finding,
# so one run collects every finding it meets. Per harness it prints the
# executions, the coverage (edges, features), the size of its working corpus
# and the findings.
#
# What a run makes stays in build-fuzz/fuzz/:
#   corpus/<harness>/    inputs that reached new coverage (the committed
#                        corpus in tests/fuzz/corpus/ is only read)
#   findings/<harness>/  crash-*, timeout-*, oom-* and leak-* inputs
#   logs/<harness>.log   libFuzzer's output
# A finding is replayed with build-fuzz/tests/fuzz/fuzz_<harness> <file>. A
# finding that is mended becomes a corpus file by hand (tests/fuzz/corpus/),
# so that tools/test.sh replays it from then on.
#
# Each harness is given a dictionary (-dict): tests/fuzz/dictionaries/
# <harness>.dict, the tokens of its format, joined for the readers of JSON
# with edge-values.dict (numbers and texts that do not come back unchanged
# through a save as they came: 1.7976931348623157e308, -0, 5e-324, 17
# significant digits, escapes).
#
# VRB_FUZZ_PARALLEL=n runs n harnesses at once (default 1); VRB_JOBS=n
# builds with n jobs (default: one per core).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift $(( $# > 0 ? 1 : 0 ))
parallel="${VRB_FUZZ_PARALLEL:-1}"
jobs="${VRB_JOBS:-$(nproc)}"
build="$root/build-fuzz"
out="$build/fuzz"

# The largest input each harness is given: the size its reader accepts
# where that is small, else 64 KiB (larger inputs slow the search and find
# nothing new); an HRIR set holds at least a 260 KB direction table.
declare -A max_len=(
  [state_blob]=65536 [program_files]=8192 [preset_json]=65536 [base64]=4096
  [services_json]=17408 [hrir_set]=300000 [update_reply]=65536
  [data_ref_file]=65536 [page_messages]=65536 [frame_channel]=65536
)
all=(state_blob program_files preset_json base64 services_json hrir_set update_reply data_ref_file
  page_messages frame_channel)
# The harnesses whose readers take JSON text.
json_harnesses=" state_blob program_files preset_json services_json update_reply page_messages frame_channel "
harnesses=("$@")
if [ "${#harnesses[@]}" -eq 0 ]; then harnesses=("${all[@]}"); fi
for h in "${harnesses[@]}"; do
  if [ -z "${max_len[$h]:-}" ]; then
    echo "fuzz: no harness $h (there are: ${all[*]})" >&2
    exit 2
  fi
done

bash "$root/tools/setup.sh" --fuzz

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVRB_SANITIZE=address,undefined,float-cast-overflow -DVRB_FUZZ_ENGINE=libfuzzer \
  -DVRB_BUILD_BENCH=OFF -DVRB_BUILD_PLUGIN=ON
cmake --build "$build" -j "$jobs" --target "${harnesses[@]/#/fuzz_}"

export ASAN_OPTIONS="allocator_may_return_null=0:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

run_one() {
  local h="$1" length="$2"
  mkdir -p "$out/corpus/$h" "$out/findings/$h" "$out/logs" "$out/dictionaries"
  local dictionary="$out/dictionaries/$h.dict"
  cat "$root/tests/fuzz/dictionaries/$h.dict" >"$dictionary"
  if [[ "$json_harnesses" == *" $h "* ]]; then
    cat "$root/tests/fuzz/dictionaries/edge-values.dict" >>"$dictionary"
  fi
  # -fork=1 with -ignore_*: a job that finds something is replaced by a new
  # one, and the run goes on. A single allocation of 200 MB or more, an
  # input that takes 10 s and a process of 2.5 GB are findings too.
  "$build/tests/fuzz/fuzz_$h" "$out/corpus/$h" "$root/tests/fuzz/corpus/$h" \
    -max_total_time="$seconds" -max_len="$length" -timeout=10 -dict="$dictionary" \
    -malloc_limit_mb=200 -rss_limit_mb=2560 \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -artifact_prefix="$out/findings/$h/" -close_fd_mask=1 \
    >"$out/logs/$h.log" 2>&1 || true
}
export -f run_one
export build out root seconds json_harnesses

mkdir -p "$out"
started="$out/.started"
touch "$started"
echo "fuzz: ${#harnesses[@]} harnesses, ${seconds} s each, ${parallel} at a time; output in $out"
for h in "${harnesses[@]}"; do printf '%s %s\n' "$h" "${max_len[$h]}"; done |
  xargs -P "$parallel" -n 2 bash -c 'run_one "$@"' run_one

# The last status line of each run: "#<runs>: cov: <edges> ft: <features>
# corp: <inputs> exec/s: ... oom/timeout/crash: a/b/c time: ...".
printf '\n%-14s %12s %8s %8s %8s %12s\n' harness executions edges features corpus new-findings
status=0
for h in "${harnesses[@]}"; do
  line="$(grep -E '^#[0-9]+: cov: ' "$out/logs/$h.log" | tail -n 1 || true)"
  runs="$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$line")"
  cov="$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$line")"
  ft="$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$line")"
  corp="$(find "$out/corpus/$h" -type f | wc -l)"
  found="$(find "$out/findings/$h" -type f -newer "$started" | wc -l)"
  printf '%-14s %12s %8s %8s %8s %12s\n' "$h" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$corp" "$found"
  if [ -z "$line" ]; then
    echo "fuzz: $h did not run; see $out/logs/$h.log" >&2
    status=1
  fi
  if [ "$found" -gt 0 ]; then status=1; fi
done
if [ "$status" -ne 0 ]; then
  echo "fuzz: findings (or a harness that did not run); inputs in $out/findings/, logs in $out/logs/" >&2
fi
exit "$status"
