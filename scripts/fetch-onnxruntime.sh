#!/usr/bin/env bash
# Puts the recogniser runtime library (read-only) and its C headers into DEST (default build/onnxruntime),
# checking each package's integrity and the library's SHA-256 against the pins. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/onnxruntime.pins
dest=$(realpath -m "${1:-build/onnxruntime}")
lib="$dest/libonnxruntime.so.1"

if [ -f "$lib" ] && [ -f "$dest/include/onnxruntime_c_api.h" ] &&
   [ "$(sha256sum "$lib" | cut -d' ' -f1)" = "$ORT_LIBRARY_SHA256" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fetch() {  # package name@version, pinned integrity -> path of the checked tarball
  local name
  name=$(cd "$work" && npm pack "$1" --silent --pack-destination "$work" | tail -n1)
  local got="sha512-$(openssl dgst -sha512 -binary "$work/$name" | base64 -w0)"
  if [ "$got" != "$2" ]; then
    echo "fetch-onnxruntime: $1 does not match its pinned integrity" >&2
    exit 1
  fi
  echo "$work/$name"
}

echo "Fetching the recogniser runtime ($ORT_PACKAGE)"
tarball=$(fetch "$ORT_PACKAGE" "$ORT_INTEGRITY")
tar -xzf "$tarball" -C "$work" "$ORT_LIBRARY"
if [ "$(sha256sum "$work/$ORT_LIBRARY" | cut -d' ' -f1)" != "$ORT_LIBRARY_SHA256" ]; then
  echo "fetch-onnxruntime: the runtime library does not match its pinned SHA-256" >&2
  exit 1
fi
headers=$(fetch "$ORT_HEADERS_PACKAGE" "$ORT_HEADERS_INTEGRITY")
tar -xzf "$headers" -C "$work" --wildcards "$ORT_HEADERS_DIR/*"

mkdir -p "$dest/include"
rm -f "$lib"
install -m 0444 "$work/$ORT_LIBRARY" "$lib"
install -m 0444 "$work/$ORT_HEADERS_DIR"/*.h "$dest/include/"
