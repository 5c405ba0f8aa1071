#!/usr/bin/env bash
# Checks that every tracked C++ file reads as clang-format writes it (the
# .clang-format files in the tree). With --fix, rewrites them in place.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# ferrix's headers have no extension.
mapfile -t files < <(git ls-files '*.cpp' '*.h' 'submodules/rilk/cpp/include/ferrix/*')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror --style=file "${files[@]}" 2>/tmp/vrb-format-check.$$; then
  head -n 40 /tmp/vrb-format-check.$$ >&2
  rm -f /tmp/vrb-format-check.$$
  echo "check-format: files above differ from clang-format's layout; run tools/check-format.sh --fix" >&2
  exit 1
fi
rm -f /tmp/vrb-format-check.$$
echo "check-format: ${#files[@]} files formatted"
