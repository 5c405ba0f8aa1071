#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent:
# packages already present are left alone, so repeated runs are quick.
# With --web it also installs the npm packages of the web page's tests (npm ci);
# with --fuzz, clang and its libFuzzer runtime for tools/fuzz.sh.
set -euo pipefail

with_web=0
with_fuzz=0
for argument in "$@"; do
  case "$argument" in
    --web) with_web=1 ;;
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
  # The web page's tests drive Debian's Chromium through playwright-core;
  # fonts-liberation gives the pages Arial's metrics. ImageMagick and
  # rsvg-convert draw the page's images (tools/web/images.sh).
  chromium fonts-liberation imagemagick librsvg2-bin
  # The editor's page runs in vrb-webview-host, a program of its own on GTK 3
  # and WebKitGTK (API 4.0); its smoke test runs under a virtual X server
  # (xvfb-run, which needs xauth) and clicks into the page through XTest.
  # The window test opens the editor as a host does, under the openbox
  # window manager, and reads the reference page with libpng; it types
  # accents with the keyboard layouts setxkbmap sets (x11-xkb-utils).
  libgtk-3-dev libwebkit2gtk-4.0-dev
  xvfb xauth libxtst-dev openbox x11-xkb-utils
  # The window test reads the server's times of keys and focus changes
  # through the X Input extension (libxi-dev), and types into a page whose
  # input method is IBus, with a daemon of its own (ibus, and GTK 3's IBus
  # module in ibus-gtk3).
  libxi-dev ibus ibus-gtk3
  # The side-by-side speed benchmark (bench/peers/) measures the plug-in next
  # to Dragonfly Hall, an open-source hall reverb, through its LV2 binary.
  dragonfly-reverb-lv2
)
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
