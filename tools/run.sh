#!/usr/bin/env bash
# Installs what the build needs, builds everything (Release, the build a user
# loads; VRB_JOBS sets the job count, else one per core), renders a test signal
# (or the WAV file given as the first argument) through the VST3 plug-in with
# the command-line VST3 test host, runs the benchmarks, and measures the
# plug-in side by side with Dragonfly Hall (LV2) in one process on one core,
# printing the ratio of their shares of real time.
#
#   bash tools/run.sh [input.wav]
#
# The rendered stereo file is build/run/vellumor-reverb-lite.wav.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

bash "$root/tools/setup.sh"

# Release is the build a user loads (see the README); the job count comes from
# VRB_JOBS when set, else one job per core.
jobs="${VRB_JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs"

# Only the Release artefacts: a build folder made before may still hold
# those of another build type.
bundle="$(find "$build/plugin" -maxdepth 4 -type d -path '*/Release/VST3/*' -name 'Vellumor Reverb Lite.vst3' | head -n 1)"
host="$(find "$build/tests/plugin/host" -type f -path '*/Release/*' -name vst3_test_host -perm -u+x | head -n 1)"
if [ -z "$bundle" ] || [ -z "$host" ]; then
  echo "run.sh: the VST3 bundle or the test host was not built" >&2
  exit 1
fi

mkdir -p "$build/run"
output="$build/run/vellumor-reverb-lite.wav"
args=("$bundle" --block 512 --state-roundtrip --expect-sound --output "$output")
if [ "$#" -ge 1 ]; then
  args+=(--input "$1")
else
  args+=(--rate 48000 --seconds 4)
fi

echo "== rendering through the VST3 plug-in"
log="$build/run/render.log"
status=0
"$host" "${args[@]}" | tee "$log" || status=$?
echo "== wrote $output"
# The host names a render whose every sample is zero; say so at the end too,
# so a silent plug-in is never mistaken for a working one.
if grep -q "SILENT:" "$log"; then
  silent=1
else
  silent=0
fi

echo "== runtime benchmarks"
"$build/bench/runtime_bench" --benchmark_min_time=0.05

echo "== whole-patch benchmarks (the top level alone, and on the core object with parameter and Sphere changes)"
"$build/bench/patch_bench" --benchmark_min_time=0.05

echo "== renderer numerics benchmarks (our FFT next to kissfft, the FFT stage, one engine block's transforms)"
"$build/bench/rilk/rilk_bench" --benchmark_min_time=0.05

echo "== processor benchmarks (the audio block next to the core object's own process)"
"$build/bench/plugin_bench" --benchmark_min_time=0.05

# The rest runs pinned to the last core, so that each block runs where the
# previous one ran and the two plug-ins of the side-by-side share one core.
core=$(($(nproc) - 1))
echo "== host-path benchmarks on core $core (the VST3 through its entry points; other plug-ins' memory traffic; paced at real time)"
taskset -c "$core" "$build/bench/host/host_bench" --benchmark_min_time=0.5

echo "== side by side with Dragonfly Hall (LV2) on core $core: the same noise, 48 kHz / 512, alternating rounds"
peers_log="$build/run/peers.log"
peers_status=0
taskset -c "$core" "$build/bench/peers/peers_bench" "$bundle" --rate 48000 --block 512 | tee "$peers_log" || peers_status=$?
if [ "$peers_status" -eq 0 ] && grep -q "^ratio ours / " "$peers_log"; then
  echo "== RATIO $(grep "^ratio ours / " "$peers_log" | sed 's/^ratio //') (goal: below 1.0)"
else
  echo "== side by side: FAILED (exit $peers_status): see $peers_log"
  peers_status=1
fi

if [ "$silent" -eq 1 ] || [ "$status" -ne 0 ]; then
  echo "== RESULT: FAILED: the render is SILENT or broken (host exit $status): $output"
  exit 1
else
  echo "== RESULT: the render has sound: $output"
fi
exit "$peers_status"

