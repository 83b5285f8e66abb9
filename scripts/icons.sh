#!/usr/bin/env bash
# Renders the application icons in src/window/icons/ from their vector source icon.svg: the PNG
# sizes, the Windows icon and the macOS icon set. Rerun it after changing icon.svg and commit what it
# writes. Needs rsvg-convert (librsvg2-bin), icotool (icoutils) and png2icns (icnsutils), which
# scripts/deps.sh installs.
set -euo pipefail
cd "$(dirname "$0")/../src/window/icons"

render() { rsvg-convert --width "$1" --height "$1" icon.svg --output "$2"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png
for size in 16 48 256; do render "$size" "$work/$size.png"; done
icotool --create --output icon.ico "$work/16.png" 32x32.png "$work/48.png" --raw="$work/256.png"
render 512 "$work/512.png"
png2icns icon.icns "$work/16.png" 32x32.png 128x128.png "$work/256.png" "$work/512.png" >/dev/null
