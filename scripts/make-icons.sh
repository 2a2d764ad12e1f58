#!/usr/bin/env bash
# Draws the application icon (a screen showing a line of text) and writes icons/<size>x<size>.png.
# Needs ImageMagick. The PNGs are committed; run this again only to change the picture.
set -euo pipefail
cd "$(dirname "$0")/.."

master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT

convert -size 1024x1024 xc:none \
  -fill '#14213d' -draw 'roundrectangle 32,32 992,992 200,200' \
  -fill '#f5f3ee' -draw 'roundrectangle 160,224 864,704 48,48' \
  -fill '#14213d' -draw 'rectangle 208,272 816,656' \
  -fill '#f0a202' -draw 'roundrectangle 272,392 752,472 40,40' \
  -fill '#8d99ae' -draw 'roundrectangle 352,528 672,568 20,20' \
  -fill '#f5f3ee' -draw 'rectangle 472,704 552,792' \
  -fill '#f5f3ee' -draw 'roundrectangle 336,776 688,832 28,28' \
  "$master"

for size in 16 24 32 48 64 128 256; do
  convert "$master" -filter Lanczos -resize ${size}x${size} -strip \
    -define png:exclude-chunks=date,time PNG32:icons/${size}x${size}.png
done
