#!/usr/bin/env bash
# Sets up everything and runs every test: C++ (CTest), front-end logic (node) and pages (headless Chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
# What the tests need beside the repository, checked before anything is built.
tests/lib/corpus.sh
scripts/build.sh
status=0
ctest --test-dir build --output-on-failure -j "$(nproc)" || status=1
# A test still waiting after ten minutes fails, and the run never waits on something a test left open.
node_test=(node --test --test-timeout=600000 --test-force-exit)
"${node_test[@]}" tests/js/ || status=1
"${node_test[@]}" --experimental-websocket tests/integration/ || status=1
"${node_test[@]}" tests/browser/ || status=1
exit $status
