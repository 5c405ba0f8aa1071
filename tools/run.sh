#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs the runtime
# benchmarks: the per-block cost of the patch runtime.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/tools/setup.sh"

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j "$(nproc)"
"$root/build/bench/runtime_bench" --benchmark_min_time=0.05
