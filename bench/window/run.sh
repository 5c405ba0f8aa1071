#!/usr/bin/env bash
# The plug-in window's timing and cost figures beside their goals: how soon
# keys typed into the page's name field show, how soon the host's close
# returns while the web view program is stopped, and the CPU and memory the
# page takes. A measurement, not a test: the window test checks only what a
# fault breaks and prints these figures on its way; this script runs its
# steps typing, close-stopped and cpu and puts the figures together. Run it
# by hand on a Release build; it needs Xvfb and openbox (tools/setup.sh
# installs them with the test packages):
#
#   bash bench/window/run.sh [build folder] [two cores, as 2,3]
#
# Two runs: one on the machine as it is ("quiet"), and one with the window
# host, its page and its X server held to two cores (taskset) with a busy
# loop on each ("busy"); by default the last two cores this shell may use.
# Within each run the typing step types a round of names as it finds the
# machine, then a round held to two cores with a busy loop of its own on
# each, and close-stopped closes the window once as it finds the machine
# and once with two busy loops on each core it may use. The runs' whole
# output stays in a folder the script names at the end.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
host="$build/tests/plugin/host/vst3_window_host"
bundle="$build/plugin/VellumorReverbLite_artefacts/Release/VST3/Vellumor Reverb Lite.vst3"
for needed in "$host" "$bundle"; do
  if [ ! -e "$needed" ]; then
    echo "error: $needed is missing: build the targets VellumorReverbLite_VST3 and vst3_window_host first" >&2
    exit 2
  fi
done
if [ -n "${2:-}" ]; then
  cores="$2"
else
  # The last two cores of this shell's affinity.
  cores="$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ if (NF == 2) { for (c = $1; c <= $2; ++c) print c } else print $1 }' | tail -2 | paste -sd,)"
fi

logs="$(mktemp -d "${TMPDIR:-/tmp}/vrb-window-bench.XXXXXX")"
busy=()
stop() {
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap stop EXIT

# One run of the three steps, its output to $logs/<name>.log; the window
# host's own home, so that the programs it saves go nowhere else.
run() {
  local name="$1"
  shift
  local home
  home="$(mktemp -d "$logs/home.XXXXXX")"
  echo "the $name run ..." >&2
  local status=0
  HOME="$home" VRB_XVFB_SCREEN=1600x1000x24 "$@" "$root/tools/with-xvfb.sh" "$host" "$bundle" \
    --reference "$root/tests/web/screenshots/VRB-817.png" --window-manager openbox \
    --steps typing,close-stopped,cpu >"$logs/$name.log" 2>&1 || status=$?
  rm -rf "$home"
  if [ "$status" -ne 0 ]; then
    echo "  (the $name run ended with status $status: $(grep -c 'FAILED' "$logs/$name.log" || true) check(s) failed)" >&2
  fi
}

run quiet
for core in ${cores//,/ }; do
  taskset -c "$core" sh -c 'while :; do :; done' &
  busy+=($!)
done
run busy taskset -c "$cores"
stop
busy=()

# The figures, "figure <name> <value> <unit>", side by side.
figures() { grep -E '^  figure ' "$logs/$1.log" | awk '{ print $2, $3, $4 }'; }
figures quiet >"$logs/quiet.figures"
figures busy >"$logs/busy.figures"

echo
echo "window figures: the quiet run, and the busy run held to cores $cores with a busy loop on each"
printf '%-62s %12s %12s   %s\n' "figure" "quiet run" "busy run" "goal"
row() {
  local name="$1" what="$2" goal="$3" limit="$4"
  local quiet busy unit
  quiet="$(awk -v n="$name" '$1 == n { print $2 }' "$logs/quiet.figures")"
  busy="$(awk -v n="$name" '$1 == n { print $2 }' "$logs/busy.figures")"
  unit="$(awk -v n="$name" '$1 == n { print $3; exit }' "$logs/quiet.figures" "$logs/busy.figures")"
  local verdict=""
  if [ -n "$limit" ]; then
    for value in "$quiet" "$busy"; do
      if [ -n "$value" ]; then
        verdict+="$(awk -v v="$value" -v l="$limit" 'BEGIN { print (v <= l ? " met" : " missed") }')"
      else
        verdict+=" -"
      fi
    done
    verdict="  (quiet, busy:$verdict)"
  fi
  printf '%-62s %9s %-2s %9s %-2s   %s%s\n' "$what" "${quiet:--}" "$unit" "${busy:--}" "$unit" "$goal" "$verdict"
}
row typing-quiet-key-shown-median "keys shown in the name field, median (round as found)" "100 ms" 100
row typing-quiet-key-shown-90-percent "keys shown in the name field, 90 % (round as found)" "100 ms" 100
row typing-quiet-key-shown-slowest "keys shown in the name field, slowest (round as found)" "100 ms" 100
row typing-quiet-keys-not-shown-at-save "keys not shown when Save was clicked, of 200 (as found)" "" ""
row typing-busy-key-shown-median "keys shown in the name field, median (two busy cores)" "100 ms" 100
row typing-busy-key-shown-90-percent "keys shown in the name field, 90 % (two busy cores)" "100 ms" 100
row typing-busy-key-shown-slowest "keys shown in the name field, slowest (two busy cores)" "100 ms" 100
row typing-busy-keys-not-shown-at-save "keys not shown when Save was clicked, of 200 (busy cores)" "" ""
row close-stopped-quiet "host's close, web view program stopped (as found)" "100 ms" 100
row close-stopped-busy "host's close, web view program stopped (two busy loops a core)" "100 ms" 100
row page-silence-cpu "page's CPU, window shown, silence (% of a core)" "about 1 % (README)" ""
row page-noise-cpu "page's CPU, 817 px, noise playing, 20 s (% of a core)" "about 30 % (README)" ""
row page-noise-memory-resident "page's memory, resident" "about 400 MB (README)" ""
row page-noise-memory-proportional "page's memory, proportional (shared pages split)" "" ""
row page-noise-memory-private "page's memory, private" "about 140 MB (README)" ""
echo
echo "the runs' output: $logs/quiet.log, $logs/busy.log"
