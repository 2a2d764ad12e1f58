#!/usr/bin/env bash
# Sets up everything and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
exec build/mirevalt
