#!/usr/bin/env bash
# Sets up everything and runs every test: C++ (CTest), front-end logic (node) and pages (headless Chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
# What the tests need beside the repository, checked before anything is built.
tests/lib/corpus.sh
scripts/build.sh
status=0
ctest --test-dir build --output-on-failure -j "$(nproc)" || status=1
# The core and the unit tests again, in build-asan/, under the address, undefined-behaviour and leak checkers
# (the SANITIZE option builds nothing else; it reads build/'s recogniser runtime and test corpus). It compiles
# at low priority while the node tests run; its tests run after them, and any report fails its test.
mkdir -p build-asan
{
  cmake -S . -B build-asan -G Ninja -DSANITIZE=ON -DORT_DIR="$PWD/build/onnxruntime" \
    -DTEST_CORPUS="$PWD/build/test-corpus" && nice -n 10 ninja -C build-asan
} > build-asan/build.log 2>&1 &
sanitized_build=$!
# A test still waiting after ten minutes fails, and the run never waits on something a test left open.
node_test=(node --test --test-timeout=600000 --test-force-exit)
"${node_test[@]}" tests/js/ || status=1
"${node_test[@]}" --experimental-websocket tests/integration/ || status=1
# The listening test plays a recording in real time and presses a control while it plays: beside six other
# browser files on a loaded machine that press alone took up to 24 s, so it runs by itself after them.
realtime=tests/browser/main_window_listen.test.mjs
browser_files=()
for f in tests/browser/*.test.mjs; do [ "$f" = "$realtime" ] || browser_files+=("$f"); done
"${node_test[@]}" "${browser_files[@]}" || status=1
"${node_test[@]}" "$realtime" || status=1
if wait $sanitized_build; then
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)" || status=1
else
  tail -n 40 build-asan/build.log
  echo "FAIL: the sanitizer build failed (build-asan/build.log)" >&2
  status=1
fi
exit $status
