#!/usr/bin/env bash
# Builds the test corpus of real Gurbani with the corpus tool, which sits next to the repository in
# ../shared/corpus (a worktree may sit one folder deeper), or wherever CORPUS_TOOL names its build script.
#   tests/lib/corpus.sh OUTDIR [tool options]   builds (returns at once when OUTDIR is current)
#   tests/lib/corpus.sh                         only checks that the tool is there
# Without the tool it fails with one line naming what is missing and where it belongs.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
if [ -n "${CORPUS_TOOL:-}" ]; then
  tool=$CORPUS_TOOL
  [ -x "$tool" ] || { echo "Missing the corpus tool: CORPUS_TOOL names $tool, which is not there." >&2; exit 1; }
else
  tool=$repo/../shared/corpus/build
  [ -x "$tool" ] || tool=$repo/../../shared/corpus/build
  if [ ! -x "$tool" ]; then
    echo "Missing the corpus tool (real Gurbani for the tests): put the shared/corpus folder at" \
      "$(dirname "$repo")/shared/corpus, next to the repository." >&2
    exit 1
  fi
fi
[ $# -eq 0 ] || exec "$tool" "$@"
