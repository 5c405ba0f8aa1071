#!/usr/bin/env bash
# Fails when a tracked file of the tree holds an analytics API secret. The
# plug-in's key comes from the build (VRB_ANALYTICS_API_SECRET), the settings
# file or the environment, never from the sources.
#
# Two checks over every tracked text file:
# - the key the product once shipped with, known here only by its SHA-256;
# - anything shaped like a Measurement Protocol API secret (22 letters,
#   digits, "_" or "-", with upper case, lower case and a digit) on a line
#   that speaks of a secret.
#
# Usage: tools/check-secrets.sh [work tree]   (default: this tree)
set -euo pipefail

root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
known_sha256=(
  18b1a8935068fe1db67f220faa3269c83d0286c35d5c400a06e56b52f0a13e53
)
shape='[A-Za-z0-9_-]{22}'

has_mixed() { [[ "$1" =~ [A-Z] && "$1" =~ [a-z] && "$1" =~ [0-9] ]]; }

found=0
while IFS=: read -r file line match; do
  [[ "$match" =~ ($shape) ]] || continue
  token="${BASH_REMATCH[1]}"
  has_mixed "$token" || continue
  hash="$(printf '%s' "$token" | sha256sum | cut -d' ' -f1)"
  for known in "${known_sha256[@]}"; do
    if [[ "$hash" == "$known" ]]; then
      echo "check-secrets: $file:$line holds the former built-in analytics key" >&2
      found=1
    fi
  done
  text="$(sed -n "${line}p" "$root/$file")"
  if [[ "${text,,}" == *secret* ]]; then
    echo "check-secrets: $file:$line holds something shaped like an API secret" >&2
    found=1
  fi
done < <(cd "$root" && git ls-files -z | xargs -0 -r grep -IHnoE "(^|[^A-Za-z0-9_-])$shape([^A-Za-z0-9_-]|$)" -- 2>/dev/null || true)

if [[ $found -ne 0 ]]; then
  echo "check-secrets: keep API secrets out of the tree (configure with -DVRB_ANALYTICS_API_SECRET=... or use services.json / VRB_API_SECRET)" >&2
  exit 1
fi
echo "check-secrets: no API secret in the tracked files"
