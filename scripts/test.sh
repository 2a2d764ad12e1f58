#!/usr/bin/env bash
# Sets up everything and runs every test: C++ (CTest), front-end logic (node) and pages (headless Chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
status=0
ctest --test-dir build --output-on-failure -j "$(nproc)" || status=1
node --test tests/js/ || status=1
node --experimental-websocket --test tests/integration/ || status=1
node --test tests/browser/ || status=1
exit $status
