#!/usr/bin/env bash
# Draws the page's images into a web folder (default: web/ of this tree):
# the two textures and the knob face with ImageMagick (rsvg-convert renders
# the face from SVG), and the ten SVG icons, written out as they stand. Run by
# hand after changing a drawing; the outputs are committed. The pictures use
# fixed random seeds, so a run draws the same pixels again (byte equality of
# the JPEG and PNG files depends on the ImageMagick and librsvg versions).
#
# Usage: tools/web/images.sh [web folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-$root/web}"
# The machine's convert may be a stand-in; Debian's ImageMagick 6 is
# convert-im6.q16.
convert="${CONVERT:-$(command -v convert-im6.q16 || command -v convert)}"
mkdir -p "$out/img" "$out/lib/img"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# noise.jpg, 700 x 450: dark, fine grain, blended over the page's surfaces.
"$convert" -size 700x450 xc:'rgb(28,29,31)' -seed 7 -attenuate 0.6 +noise Gaussian \
  -colorspace Gray -strip -quality 88 -sampling-factor 4:2:0 "$out/img/noise.jpg"

# stainless_steel.jpg, 512 x 320: horizontally brushed metal for the
# engraved lettering.
"$convert" -size 512x320 xc:'rgb(150,152,156)' -seed 11 -attenuate 1.4 +noise Gaussian \
  -motion-blur 0x40+0 -motion-blur 0x40+180 -colorspace Gray \
  \( -size 512x320 gradient:'rgb(205,207,210)-rgb(110,112,116)' \) -compose Overlay -composite \
  -strip -quality 90 -sampling-factor 4:2:0 "$out/img/stainless_steel.jpg"

# win-rotary.png, 184 x 184 RGBA: the knob's metal face, circular brushing
# (a brushed strip bent round by a polar distortion) under light and shade,
# cut to a disc with a transparent outside.
"$convert" -size 368x368 xc:'rgb(140,142,146)' -seed 5 -attenuate 1.2 +noise Gaussian \
  -motion-blur 0x30+90 -colorspace Gray -virtual-pixel Edge -distort Polar 0 \
  -resize 184x184 "$tmp/brushed.png"
cat >"$tmp/light.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="184" height="184" viewBox="0 0 184 184">
  <defs>
    <radialGradient id="shade" cx="0.5" cy="0.5" r="0.5">
      <stop offset="0.55" stop-color="#000" stop-opacity="0"/>
      <stop offset="0.93" stop-color="#000" stop-opacity="0.35"/>
      <stop offset="1" stop-color="#000" stop-opacity="0.7"/>
    </radialGradient>
  </defs>
  <g fill="#fff" fill-opacity="0.22">
    <path d="M92 92 L10 40 A92 92 0 0 1 40 10 Z"/>
    <path d="M92 92 L174 144 A92 92 0 0 1 144 174 Z"/>
  </g>
  <g fill="#000" fill-opacity="0.18">
    <path d="M92 92 L144 10 A92 92 0 0 1 174 40 Z"/>
    <path d="M92 92 L40 174 A92 92 0 0 1 10 144 Z"/>
  </g>
  <circle cx="92" cy="92" r="92" fill="url(#shade)"/>
  <circle cx="92" cy="92" r="90.5" fill="none" stroke="#fff" stroke-opacity="0.25" stroke-width="1.5"/>
</svg>
SVG
cat >"$tmp/disc.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="184" height="184" viewBox="0 0 184 184">
  <circle cx="92" cy="92" r="91.5" fill="#fff"/>
</svg>
SVG
rsvg-convert -w 184 -h 184 "$tmp/light.svg" -o "$tmp/light.png"
rsvg-convert -w 184 -h 184 "$tmp/disc.svg" -o "$tmp/disc.png"
"$convert" "$tmp/brushed.png" "$tmp/light.png" -compose Over -composite \
  \( "$tmp/disc.png" -alpha extract \) -compose CopyOpacity -composite \
  -depth 8 -define png:color-type=6 -strip "$out/lib/img/win-rotary.png"

# quorrel.svg: the brand lettering as paths in one dark fill (an SVG shown as
# an image cannot use the page's fonts).
cat >"$out/lib/img/quorrel.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 235.7 42.58">
  <g fill="#1b1c1e" fill-rule="evenodd">
    <path d="M10 0H19Q29 0 29 10V32.58Q29 42.58 19 42.58H10Q0 42.58 0 32.58V10Q0 0 10 0ZM11 7Q7 7 7 11V31.58Q7 35.58 11 35.58H18Q22 35.58 22 31.58V11Q22 7 18 7Z"/>
    <path d="M17 30H24L30.5 42.58H23.5Z"/>
    <path d="M34.45 0H41.45V30.58Q41.45 35.58 46.45 35.58H51.45Q56.45 35.58 56.45 30.58V0H63.45V31.58Q63.45 42.58 52.45 42.58H45.45Q34.45 42.58 34.45 31.58Z"/>
    <path d="M78.9 0H87.9Q97.9 0 97.9 10V32.58Q97.9 42.58 87.9 42.58H78.9Q68.9 42.58 68.9 32.58V10Q68.9 0 78.9 0ZM79.9 7Q75.9 7 75.9 11V31.58Q75.9 35.58 79.9 35.58H86.9Q90.9 35.58 90.9 31.58V11Q90.9 7 86.9 7Z"/>
    <path d="M103.35 0H122.35Q132.35 0 132.35 11Q132.35 20 125.35 23L132.35 42.58H124.35L118.35 25H110.35V42.58H103.35ZM110.35 7V18H121.35Q125.35 18 125.35 12.5Q125.35 7 121.35 7Z"/>
    <path d="M137.8 0H156.8Q166.8 0 166.8 11Q166.8 20 159.8 23L166.8 42.58H158.8L152.8 25H144.8V42.58H137.8ZM144.8 7V18H155.8Q159.8 18 159.8 12.5Q159.8 7 155.8 7Z"/>
    <path d="M172.25 0H201.25V7H179.25V17.79H197.25V24.79H179.25V35.58H201.25V42.58H172.25Z"/>
    <path d="M206.7 0H213.7V35.58H235.7V42.58H206.7Z"/>
  </g>
</svg>
SVG

# logo.svg: the maker's mark, white: a ring and three bars.
cat >"$out/lib/img/logo.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 44.11 11.95">
  <g fill="#fff" fill-rule="evenodd">
    <path d="M5.975 0A5.975 5.975 0 1 1 5.975 11.95A5.975 5.975 0 1 1 5.975 0ZM5.975 2.2A3.775 3.775 0 1 0 5.975 9.75A3.775 3.775 0 1 0 5.975 2.2Z"/>
    <path d="M10.6 8.6L12.4 6.8L14.2 10.4L12.4 11.95Z"/>
    <rect x="17" y="0" width="6.5" height="11.95" rx="1"/>
    <rect x="26.3" y="2.5" width="6.5" height="9.45" rx="1"/>
    <rect x="35.6" y="5" width="8.51" height="6.95" rx="1"/>
  </g>
</svg>
SVG

# previous.svg, next.svg: header arrows, white triangles.
cat >"$out/lib/img/previous.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
  <path fill="#fff" d="M11.5 2.5V13.5L3.5 8Z"/>
</svg>
SVG
cat >"$out/lib/img/next.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
  <path fill="#fff" d="M4.5 2.5V13.5L12.5 8Z"/>
</svg>
SVG

# save.svg: a floppy disc in white outline.
cat >"$out/lib/img/save.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 18 18">
  <g fill="none" stroke="#fff" stroke-width="1.4" stroke-linejoin="round">
    <path d="M2 2H13.5L16 4.5V16H2Z"/>
    <path d="M5 2V6.5H12V2"/>
    <rect x="4.5" y="10" width="9" height="6"/>
  </g>
</svg>
SVG

# reload.svg: a white circular arrow.
cat >"$out/lib/img/reload.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 22.98 19">
  <path fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" d="M18.2 9.5A7.5 7.5 0 1 1 15.3 3.6"/>
  <path fill="#fff" d="M13.2 0.6L21.4 1.2L17.4 8.2Z"/>
</svg>
SVG

# folder.svg, copy.svg, trash.svg: the program browser's tools, white outlines.
cat >"$out/lib/img/folder.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 18 18">
  <path fill="none" stroke="#fff" stroke-width="1.4" stroke-linejoin="round" d="M1.5 3.5H7L8.8 5.5H16.5V15H1.5Z"/>
</svg>
SVG
cat >"$out/lib/img/copy.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 18 18">
  <g fill="none" stroke="#fff" stroke-width="1.4" stroke-linejoin="round">
    <rect x="6" y="6" width="10" height="10" rx="1"/>
    <path d="M12 3.5V2H2V12H3.5"/>
  </g>
</svg>
SVG
cat >"$out/lib/img/trash.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 18 18">
  <g fill="none" stroke="#fff" stroke-width="1.4" stroke-linejoin="round" stroke-linecap="round">
    <path d="M2.5 4.5H15.5"/>
    <path d="M6.5 4.5V2.5H11.5V4.5"/>
    <path d="M4 4.5L5 16H13L14 4.5"/>
    <path d="M7.5 7.5V13M10.5 7.5V13"/>
  </g>
</svg>
SVG

# resizer-nw-se.svg: the resize grip's icon, white: three diagonal strokes
# in the bottom right corner of the grip's 42 x 42 px square (the page shows
# it at a third of its opacity while the pointer is over the grip).
cat >"$out/lib/img/resizer-nw-se.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 42 42">
  <g fill="none" stroke="#fff" stroke-width="2.5" stroke-linecap="round">
    <path d="M37 17L17 37M37 25L25 37M37 33L33 37"/>
  </g>
</svg>
SVG
