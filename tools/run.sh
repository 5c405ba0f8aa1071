#!/usr/bin/env bash
# Installs what the build needs, builds the VST3 plug-in, the VST3 test host
# and the benchmarks (Release, the build a user loads; VRB_JOBS sets the job
# count, else one per core the process may use), renders a test signal (or
# the WAV file given as the first argument) through the plug-in with the test
# host, on with silence through the reverb's tail, runs the benchmarks, and
# measures the plug-in side by side with Dragonfly Hall (LV2) in one process
# on one core, back to back and as in a host's session, printing the ratios
# of their shares of real time.
#
#   bash tools/run.sh [input.wav]
#
# The rendered stereo file is build/run/vellumor-reverb-lite.wav. Needs no
# Node: only tools/test.sh runs the page's JavaScript tools.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

bash "$root/tools/setup.sh"

jobs="${VRB_JOBS:-$(nproc)}"
# Only what this job runs; tools/test.sh builds the rest of build/.
targets=(VellumorReverbLite_VST3 vst3_test_host runtime_bench patch_bench rilk_bench plugin_bench host_bench peers_bench)
echo "== building the plug-in, the VST3 test host and the benchmarks (Release, $jobs jobs)"
echo "   a first build with an empty ccache takes about 11 minutes on 2 busy cores; later builds take seconds."
build_start=$SECONDS
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVRB_BUILD_PLUGIN=ON -DVRB_BUILD_TESTS=ON \
  -DVRB_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
took=$((SECONDS - build_start))
printf '== built in %dm%02ds\n' $((took / 60)) $((took % 60))

bundle="$build/plugin/VellumorReverbLite_artefacts/Release/VST3/Vellumor Reverb Lite.vst3"
debug="$build/plugin/VellumorReverbLite_artefacts/Release/debug"
host="$build/tests/plugin/host/vst3_test_host"
echo "== the bundle to copy to ~/.vst3/: $bundle ($(du -sh "$bundle" | cut -f 1), without debug info;" \
  "the debug info apart, $(du -sh "$debug" | cut -f 1), in $debug)"

mkdir -p "$build/run"
output="$build/run/vellumor-reverb-lite.wav"
args=("$bundle" --block 512 --state-roundtrip --expect-sound --tail --tail-max 30 --output "$output")
if [ "$#" -ge 1 ]; then
  args+=(--input "$1")
else
  args+=(--rate 48000 --seconds 4)
fi

echo "== rendering through the VST3 plug-in, then its tail until the output stays below -90 dBFS (at most 30 s)"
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

# "rtf" is processing time over audio time, a fraction: Google Benchmark
# prints it with the unit of an inverted rate, so rtf=23.1ms reads 0.0231,
# 2.31 % of one core.
echo "== runtime benchmarks (rtf=23.1ms reads: 2.31 % of one core's time per second of audio)"
"$build/bench/runtime_bench" --benchmark_min_time=0.05

echo "== whole-patch benchmarks (the top level alone, and on the core object with parameter and Sphere changes)"
"$build/bench/patch_bench" --benchmark_min_time=0.05

echo "== renderer numerics benchmarks (our FFT next to kissfft, the FFT stage, one engine block's transforms)"
"$build/bench/rilk/rilk_bench" --benchmark_min_time=0.05

echo "== processor benchmarks (the audio block next to the core object's own process)"
"$build/bench/plugin_bench" --benchmark_min_time=0.05

# The rest runs pinned to one core, so that each block runs where the previous
# one ran and the two plug-ins of the side-by-side share one core: the last
# of the cores this process may use (taskset, a container's cpuset).
allowed="$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)"
last="${allowed##*,}"
core="${last##*-}"
echo "== host-path benchmarks on core $core of $allowed (the VST3 through its entry points; other plug-ins' memory traffic; paced at real time)"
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

echo "== the same as in a host's session on core $core: one block per period of real time, other plug-ins'" \
  "memory traffic (8 MiB) before each block"
host_like_log="$build/run/peers-host-like.log"
if taskset -c "$core" "$build/bench/peers/peers_bench" "$bundle" --rate 48000 --block 512 --blocks 469 --host-like |
  tee "$host_like_log" && grep -q "^ratio ours / " "$host_like_log"; then
  echo "== HOST-LIKE RATIO $(grep "^ratio ours / " "$host_like_log" | sed 's/^ratio //') (goal: below 1.0)"
else
  echo "== side by side, host-like: FAILED: see $host_like_log"
  peers_status=1
fi

# What the host noted about the given file (no samples, channels left out, a
# rate without an HRIR set), again beside the result.
grep "^note: " "$log" | sed 's/^note: /== note: /' || true
if [ "$silent" -eq 1 ] || [ "$status" -ne 0 ]; then
  echo "== RESULT: FAILED: the render is SILENT or broken (host exit $status): $output"
  exit 1
else
  echo "== RESULT: the render has sound: $output"
fi
exit "$peers_status"
