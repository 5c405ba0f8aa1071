#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, started for it and stopped
# after it:
#
#   tools/with-xvfb.sh <command> [argument ...]
#
# The server (Xvfb, 24-bit colour, 1280x1024 or the screen VRB_XVFB_SCREEN
# names, as WIDTHxHEIGHTxDEPTH; no TCP, no GLX) takes a free display number
# from a random start and names it through a pipe once it is ready, so any
# number of these run side by side. The command's exit status is this script's; a
# server that does not come up fails with status 3.
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: with-xvfb.sh <command> [argument ...]" >&2
  exit 2
fi

folder="$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")"
server=""
stop() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$folder"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# A display number of its own, far above :0: a JUCE program started without
# DISPLAY (the tests that need no display) tries :0.0, and must not find
# one of these servers there, which goes away under it. Xvfb refuses a number
# another server holds (its lock file) and ends at once, and the next one is
# tried. A server that lives is waited for until it names its display (a
# server killed for being slow would only start again from nothing); one
# that neither ends nor names a display within five minutes is taken as hung.
#
# No GLX: nothing run here draws with OpenGL (the web view never uses
# hardware acceleration), and GLX's set-up loads Mesa, whose CPU detection
# on AMD processors moves the server onto each of the machine's cores in
# turn, whatever cores it was given. With other work busy on those cores,
# each move waited its turn: the server took up to 48 s to start, several
# minutes now and then. Without it, a start takes well under a second.
start=$((200 + RANDOM % 20000))
for number in $(seq "$start" $((start + 50))); do
  : >"$folder/display"
  Xvfb ":$number" -displayfd 3 -screen 0 "${VRB_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset -extension GLX \
    3>"$folder/display" \
    2>"$folder/xvfb.log" &
  server=$!
  deadline=$((SECONDS + 300))
  while [ ! -s "$folder/display" ] && kill -0 "$server" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1
  done
  [ -s "$folder/display" ] && break
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "with-xvfb.sh: Xvfb named no display within 300 s" >&2
    break
  fi
done
if [ ! -s "$folder/display" ]; then
  echo "with-xvfb.sh: Xvfb did not start:" >&2
  cat "$folder/xvfb.log" >&2
  exit 3
fi
export DISPLAY=":$(head -n 1 "$folder/display")"
unset XAUTHORITY

status=0
"$@" || status=$?
exit "$status"
