#!/usr/bin/env bash
# Runs the web page's tests: installs the Debian packages and the locked npm
# packages (npm ci), then runs every tests/web/*.test.mjs with node's test
# runner in headless Chromium, and compares screenshots of the product page
# with the references in tests/web/screenshots/ (written to
# build/web-screenshots/). Takes one to two minutes.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bash "$root/tools/setup.sh" --web
cd "$root"
node --test --test-reporter=spec tests/web/
