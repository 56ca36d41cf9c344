#!/usr/bin/env bash
# The web build's checks: builds the page with scripts/web into PAGE_DIR, compares vorn.wasm in
# node with the native build bit for bit, then loads the page in headless Chromium.
# Usage: tests/web/run.sh NATIVE_RENDER PAGE_DIR
# Exits 77 (skipped) where emscripten, node, Chromium or the npm packages (npm ci in tests/web)
# are missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
native="$1"
page="$2"

skip() { echo "tests/web: skipped: $1"; exit 77; }
command -v em++ >/dev/null || skip "no em++ (apt-get install emscripten)"
command -v node >/dev/null || skip "no node (apt-get install nodejs)"
command -v chromium >/dev/null || skip "no chromium (apt-get install chromium)"
[[ -d $here/node_modules/puppeteer-core ]] || skip "no puppeteer-core (npm ci in tests/web)"

JOBS="${JOBS:-3}" bash "$root/scripts/web" "$page"
export VORN_WEB_DIR="$page" VORN_WEB_NATIVE="$native"
node --test "$here/compare.test.mjs" "$here/page.test.mjs"
