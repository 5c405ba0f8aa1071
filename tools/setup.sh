#!/usr/bin/env bash
# Installs the Debian packages that building the plug-in, its test programs
# and its benchmarks needs (what tools/run.sh needs), and no more unless asked.
# Idempotent: packages already present are left alone, so repeated runs are
# quick.
#
#   --web    also the page's tests and tools: Chromium, the fonts and image
#            tools they use, Node and npm, and the locked npm packages (npm ci)
#   --tests  everything tools/test.sh runs: --web, and the virtual X server,
#            the window manager, the keyboard layouts and the IBus input
#            method of the window tests
#   --fuzz   clang and its libFuzzer runtime for tools/fuzz.sh
#
# Only --tests installs IBus with its GTK 3 module (ibus-gtk3), which makes
# IBus the input method of every GTK 3 program on the machine; the plug-in's
# build and main job never install it.
set -euo pipefail

with_web=0
with_tests=0
with_fuzz=0
for argument in "$@"; do
  case "$argument" in
    --web) with_web=1 ;;
    --tests) with_tests=1; with_web=1 ;;
    --fuzz) with_fuzz=1 ;;
    *) echo "setup: unknown option $argument" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake ninja-build pkg-config ccache clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libkissfft-dev libconcurrentqueue-dev libreaderwriterqueue-dev
  # The HRIR set converter (a build-time tool, not linked into the plug-in)
  # reads the MIT KEMAR SOFA file that libmysofa1 installs.
  libmysofa-dev
  # The web services' transport (libcurl with OpenSSL, for http and https);
  # its tests make their throw-away certificates and TLS server with OpenSSL.
  libcurl4-openssl-dev libssl-dev
  # JUCE 7.0.5 and what its modules need on Linux. The plug-in and the VST3
  # test host use juce_core/events/graphics/gui_basics/gui_extra,
  # juce_audio_basics/processors/plugin_client and (host only)
  # juce_audio_formats with WAV alone: FreeType for the fonts, libpng and
  # libjpeg for images (Debian's JUCE links the system copies) and the X11
  # headers the GUI module includes. No audio devices, no JUCE web browser and
  # no JUCE network code are compiled, so ALSA is not needed; FLAC and Ogg
  # Vorbis are switched off in the test host.
  juce-modules-source
  # The build compiles JUCE's VST3 client from a copy with the project's
  # fixes (plugin/juce/*.patch) applied by patch.
  patch
  libfreetype-dev libpng-dev libjpeg-dev
  libx11-dev libxrandr-dev libxinerama-dev libxext-dev libxrender-dev libxcomposite-dev libxcursor-dev
  # The editor's own X requests (the page's socket window, the active
  # window's process) go through XCB connections of its own.
  libxcb1-dev
  # The editor's page runs in vrb-webview-host, a program of its own on GTK 3
  # and WebKitGTK (API 4.0).
  libgtk-3-dev libwebkit2gtk-4.0-dev
  # The test programs that open the editor (built with the tests, whose
  # targets every configure of build/ declares) send input through XTest
  # and read the server's times of keys and focus changes through the X
  # Input extension.
  libxtst-dev libxi-dev
  # The side-by-side speed benchmark (bench/peers/) measures the plug-in next
  # to Dragonfly Hall, an open-source hall reverb, through its LV2 binary.
  dragonfly-reverb-lv2
)
if [ "$with_web" = 1 ]; then
  # The page's tests drive Debian's Chromium through playwright-core;
  # fonts-liberation gives the pages Arial's metrics. ImageMagick and
  # rsvg-convert draw the page's images (tools/web/images.sh).
  packages+=(chromium fonts-liberation imagemagick librsvg2-bin)
fi
if [ "$with_tests" = 1 ]; then
  # The web view's tests run under a virtual X server (xvfb-run, which needs
  # xauth); the window test opens the editor as a host does, under the
  # openbox window manager, types accents with the keyboard layouts
  # setxkbmap sets (x11-xkb-utils), and types into a page whose input method
  # is IBus, with a daemon of its own (ibus, and GTK 3's IBus module in
  # ibus-gtk3), also on a D-Bus session bus of its own (dbus-daemon).
  packages+=(xvfb xauth openbox x11-xkb-utils ibus ibus-gtk3 dbus-daemon)
fi
if [ "$with_fuzz" = 1 ]; then
  # tools/fuzz.sh builds the fuzz harnesses with clang 14 and links
  # libFuzzer and the sanitizers' runtimes from libclang-rt-14-dev.
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The web page's tools and tests (--web) need Node and npm: Debian's are
# installed when node is missing, and node must be at least the version
# package.json states (Debian 12's Node 18 is enough). Building the plug-in
# and running its main job need no Node at all, so nothing here checks it
# without --web.
if [ "$with_web" = 1 ]; then
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends nodejs npm
  fi
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  node_wanted="$(node -e '
    const lock = require(process.argv[1]);
    const engines = lock.packages[""].engines;
    console.log(engines.node.replace(/^>=/, ""));' "$root/package-lock.json")"
  node_have="$(node -p 'process.versions.node')"
  if [ "$(printf '%s\n%s\n' "$node_wanted" "$node_have" | sort -V | head -n 1)" != "$node_wanted" ]; then
    echo "setup: node $node_have is older than $node_wanted, which the web tools need; install a newer node" >&2
    exit 1
  fi
  # The npm packages, exactly as package-lock.json locks them; installed
  # again only when the lock file changed since the last install.
  stamp="$root/node_modules/.vrb-package-lock.sha256"
  lock_hash="$(sha256sum "$root/package-lock.json" | cut -d ' ' -f 1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_hash" ]; then
    (cd "$root" && npm ci --no-audit --no-fund)
    echo "$lock_hash" > "$stamp"
  fi
fi
