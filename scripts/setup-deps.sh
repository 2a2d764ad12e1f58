#!/usr/bin/env bash
# Installs what building, running and testing need. Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config
  libboost1.81-dev libssl-dev libsqlite3-dev sqlite3 nlohmann-json3-dev libqrcodegencpp-dev
  zlib1g-dev libbrotli-dev brotli libgtest-dev googletest libsecret-1-dev
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  # tests: display, browser, decoders, fonts
  xvfb xauth openbox x11-utils xdotool wmctrl imagemagick chromium fonts-noto-core fonts-lohit-guru
  pulseaudio gstreamer1.0-pulseaudio desktop-file-utils
  librsvg2-bin zbar-tools curl python3-fonttools python3-brotli
  # tests: the RTMP peer and the reading of its recordings
  nginx libnginx-mod-rtmp libnginx-mod-stream ffmpeg
  # tests: the generated listening models
  python3-onnx
)
# node 20 or later drives the front-end and browser tests; take Debian's only where none is installed.
command -v node >/dev/null || apt_packages+=(nodejs)
command -v npm >/dev/null || apt_packages+=(npm)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --ignore-scripts
fi

scripts/fetch-onnxruntime.sh build/onnxruntime
