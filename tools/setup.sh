#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent:
# packages already present are left alone, so repeated runs are quick.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libkissfft-dev libconcurrentqueue-dev libreaderwriterqueue-dev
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
  libfreetype-dev libpng-dev libjpeg-dev
  libx11-dev libxrandr-dev libxinerama-dev libxext-dev libxrender-dev libxcomposite-dev libxcursor-dev
  # The editor's page runs in vrb-webview-host, a program of its own on GTK 3
  # and WebKitGTK (API 4.0); its smoke test runs under a virtual X server
  # (xvfb-run, which needs xauth).
  libgtk-3-dev libwebkit2gtk-4.0-dev
  xvfb xauth
)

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
