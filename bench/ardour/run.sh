#!/usr/bin/env bash
# The plug-in's cost in Ardour 7 next to Dragonfly Hall and three other
# plug-ins in one session (session.lua beside this file). A measurement, not a
# test: Debian's ardour and iem-plugin-suite-vst are installed by hand for it
# (apt-get install ardour iem-plugin-suite-vst); Dragonfly Hall comes with
# tools/setup.sh. Ardour runs headless (ardour7-lua) under Xvfb, pinned to one
# core; it sometimes crashes while loading the VST2 plug-ins, so a run is
# tried up to three times.
#
#   bash bench/ardour/run.sh <ours.vst3> [seconds] [core]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bundle="$1"
seconds="${2:-20}"
core="${3:-$(nproc --ignore=1)}"
# One fixed folder: Ardour indexes a plug-in by its path and loads the first
# one of that name it knows, so a new folder each run would leave it stale
# entries to pick from (as does a scan of the bundle anywhere else: remove
# such entries from ~/.cache/ardour7/vst/ before measuring).
work="${TMPDIR:-/tmp}/vrb-ardour-cost"
rm -rf "$work"
mkdir -p "$work/vst3"
# With the bundle's own times: Ardour takes an index written in the same
# second as the module it indexes for a stale one.
cp -a "$bundle" "$work/vst3/"
# Ardour knows a VST3 or VST2 plug-in only once its scanner has indexed it;
# the index of the last run's copy would stand for this one, so it goes.
# (none yet in a new home: grep then fails, which must not end the script).
{ grep -l -F "$work/vst3" "$HOME"/.cache/ardour7/vst/*.v3i 2>/dev/null || true; } | xargs -r rm -f
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$work/vst3/$(basename "$bundle")"
vst2=/usr/lib/x86_64-linux-gnu/iem-plugin-suite/vst
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -q "$vst2/libFdnReverb.so" \
  "$vst2/libBinauralDecoder.so"

for try in 1 2 3; do
  if VST3_PATH="$work/vst3" LXVST_PATH="$vst2" SECONDS_RUN="$seconds" SESSION_DIR="$work/session" \
    taskset -c "$core" timeout 300 xvfb-run -a ardour7-lua "$here/session.lua" >"$work/log" 2>&1 &&
    ! grep -q "^cannot load" "$work/log"; then
    grep -E "share|^ours /|^DSP load|cannot load" "$work/log"
    exit 0
  fi
  echo "(try $try failed)"
done
tail -20 "$work/log"
exit 1
