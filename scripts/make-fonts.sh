#!/usr/bin/env bash
# Rebuilds the 13 committed font files in ui/fonts/ and their licence texts from the npm packages.
# Nine files are copied as they are; the four static Noto Serif and Anek Gurmukhi files are cut from the
# variable fonts, since the registry has no static packages of those two families.
# Needs: npm, tar, Debian's python3-fonttools and python3-brotli. Output is the same bytes on every run.
set -euo pipefail
cd "$(dirname "$0")/.."
out=ui/fonts
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

packages=(
  @fontsource/atkinson-hyperlegible@5.3.1
  @fontsource/noto-sans-gurmukhi@5.3.0
  @fontsource/mukta-mahee@5.3.0
  @fontsource/baloo-paaji-2@5.1.1
  @fontsource/tiro-gurmukhi@5.0.8
  @fontsource-variable/noto-serif-gurmukhi@5.3.0
  @fontsource-variable/anek-gurmukhi@5.3.0
)
for p in "${packages[@]}"; do
  name=${p%@*}; name=${name#@}; name=${name/\//-}
  mkdir -p "$tmp/$name"
  (cd "$tmp" && npm pack --silent "$p" >/dev/null)
  tar -xzf "$tmp/$name"-*.tgz -C "$tmp/$name"
done

mkdir -p "$out/LICENSES"
copy() { cp "$tmp/$1/package/files/$2" "$out/$2"; }
copy fontsource-atkinson-hyperlegible atkinson-hyperlegible-latin-400-normal.woff2
copy fontsource-atkinson-hyperlegible atkinson-hyperlegible-latin-700-normal.woff2
copy fontsource-noto-sans-gurmukhi noto-sans-gurmukhi-gurmukhi-400-normal.woff2
copy fontsource-noto-sans-gurmukhi noto-sans-gurmukhi-gurmukhi-600-normal.woff2
copy fontsource-mukta-mahee mukta-mahee-gurmukhi-400-normal.woff2
copy fontsource-mukta-mahee mukta-mahee-gurmukhi-700-normal.woff2
copy fontsource-baloo-paaji-2 baloo-paaji-2-gurmukhi-400-normal.woff2
copy fontsource-baloo-paaji-2 baloo-paaji-2-gurmukhi-700-normal.woff2
copy fontsource-tiro-gurmukhi tiro-gurmukhi-gurmukhi-400-normal.woff2

# Fixed timestamps in head/woff2 so that the same inputs give the same bytes.
export SOURCE_DATE_EPOCH=0
/usr/bin/python3 - "$tmp" "$out" <<'PY'
import sys
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer
tmp, out = sys.argv[1], sys.argv[2]
jobs = [
    ("fontsource-variable-noto-serif-gurmukhi", "noto-serif-gurmukhi-gurmukhi-wght-normal.woff2",
     [(400, "noto-serif-gurmukhi-gurmukhi-400-normal.woff2"), (600, "noto-serif-gurmukhi-gurmukhi-600-normal.woff2")]),
    ("fontsource-variable-anek-gurmukhi", "anek-gurmukhi-gurmukhi-wght-normal.woff2",
     [(400, "anek-gurmukhi-gurmukhi-400-normal.woff2"), (700, "anek-gurmukhi-gurmukhi-700-normal.woff2")]),
]
for pkg, src, weights in jobs:
    for weight, name in weights:
        font = TTFont(f"{tmp}/{pkg}/package/files/{src}")
        static = instancer.instantiateVariableFont(font, {"wght": weight}, updateFontNames=True)
        static["OS/2"].usWeightClass = weight
        static.flavor = "woff2"
        static.save(f"{out}/{name}", reorderTables=True)
PY

lic() { cp "$tmp/$1/package/LICENSE" "$out/LICENSES/$2.txt"; }
lic fontsource-atkinson-hyperlegible atkinson-hyperlegible
lic fontsource-noto-sans-gurmukhi noto-sans-gurmukhi
lic fontsource-variable-noto-serif-gurmukhi noto-serif-gurmukhi
lic fontsource-mukta-mahee mukta-mahee
lic fontsource-baloo-paaji-2 baloo-paaji-2
lic fontsource-variable-anek-gurmukhi anek-gurmukhi
lic fontsource-tiro-gurmukhi tiro-gurmukhi
ls -l "$out"
