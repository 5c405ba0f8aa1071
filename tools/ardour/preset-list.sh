#!/usr/bin/env bash
# A check by hand, not a test: the plug-in in Ardour 7.3's own preset list
# (preset-list.lua beside this file). Needs Debian's ardour, installed by
# hand (apt-get install ardour), and Xvfb. A preset saved in Ardour's list is
# chosen again after the parameters changed: the call must return (within
# 60 s here) and say it loaded, Ardour's controls must show the preset's
# values (Sphere 1, Decay 0.2, normalised), and the plug-in's state Ardour
# saves with the session must hold them (Sphere_Lite 1, Decay 20). It prints
# what it read and fails (status 1) when any of these differs.
#
#   bash tools/ardour/preset-list.sh <bundle.vst3>
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bundle="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/vst3" "$work/home"
cp -a "$bundle" "$work/vst3/"
export HOME="$work/home"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$work/vst3/$(basename "$bundle")"
if ! VST3_PATH="$work/vst3" SESSION_DIR="$work/session" timeout 60 xvfb-run -a ardour7-lua "$here/preset-list.lua" \
  >"$work/log" 2>&1; then
  grep -v "^\[" "$work/log" | tail -20
  echo "FAILED: Ardour did not finish (frozen in the preset's load?)"
  exit 1
fi
grep -E "^(at the start|set|changed|choosing|load_preset|after the preset)" "$work/log"
# What Ardour's controls show after the preset, and the plug-in's state in
# the session: base64 of the VST3 state, whose JSON text holds the patch's
# preset as the text of its "prt" member.
python3 - "$work/log" "$work/session/presets.ardour" <<'PY'
import base64, json, re, sys
log = open(sys.argv[1]).read()
failures = []
if "load_preset returned true" not in log:
    failures.append("Ardour's load_preset did not say it loaded the preset")
shown = re.search(r"^after the preset:(.*)$", log, re.M)
controls = dict(re.findall(r"(\w+)=([-\d.]+)", shown.group(1))) if shown else {}
for name, wanted in (("Sphere", 1.0), ("Decay", 0.2)):
    if name not in controls or abs(float(controls[name]) - wanted) > 1e-3:
        failures.append("Ardour's %s control shows %s after the preset, not %g" % (name, controls.get(name), wanted))
text = open(sys.argv[2]).read()
chunk = base64.b64decode(re.search(r"<chunk>([^<]*)</chunk>", text).group(1))
start = chunk.index(b"{")
blob = json.loads(chunk[start:chunk.index(b"\0", start)].decode())
patch = json.loads(blob["prt"])
sphere, decay = patch["Sphere_Lite"]["value"], patch["Decay"]["value"]
print("the plug-in's saved state: Sphere_Lite %g, Decay %g" % (sphere, decay))
if abs(sphere - 1) > 1e-9 or abs(decay - 20) > 1e-6:
    failures.append("the plug-in's saved state holds Sphere_Lite %g, Decay %g, not 1 and 20" % (sphere, decay))
for failure in failures:
    print("FAILED: " + failure)
if not failures:
    print("passed: the preset loaded, Ardour shows its values and the session holds them")
sys.exit(1 if failures else 0)
PY
