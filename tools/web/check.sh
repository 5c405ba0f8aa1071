#!/usr/bin/env bash
# Checks our JavaScript (the page in web/, its tests in tests/web/, the
# page's tools in tools/web/) with ESLint (eslint.config.mjs) and that it
# reads as Prettier writes it (.prettierrc; the vendored files are left out by
# .prettierignore and the ESLint config). With --fix, applies ESLint's safe
# fixes and Prettier's layout in place. Installs the locked npm packages first
# (npm ci through tools/setup.sh --web), so it runs on a fresh machine too.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bash "$root/tools/setup.sh" --web >/dev/null
cd "$root"

mapfile -t files < <(git ls-files 'web/*.js' 'tests/web/*.js' 'tests/web/*.mjs' 'tools/web/*.mjs' eslint.config.mjs)
eslint=(node_modules/.bin/eslint --max-warnings 0 --no-warn-ignored)
prettier=(node_modules/.bin/prettier --log-level warn)
status=0
if [ "${1:-}" = "--fix" ]; then
  "${eslint[@]}" --fix "${files[@]}" || status=1
  "${prettier[@]}" --write "${files[@]}" || status=1
  [ "$status" -eq 0 ] || echo "check-web: ESLint found faults it cannot mend (above)" >&2
  exit "$status"
fi
if ! "${eslint[@]}" "${files[@]}"; then
  echo "check-web: ESLint found the faults above" >&2
  status=1
fi
if ! "${prettier[@]}" --check "${files[@]}"; then
  echo "check-web: files above differ from Prettier's layout; run tools/web/check.sh --fix" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "check-web: ${#files[@]} files pass ESLint and Prettier"
exit "$status"
