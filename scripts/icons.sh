#!/usr/bin/env bash
# Renders the application icons in src/window/icons/ from their vector source icon.svg: the PNG
# sizes, the Windows icon and the macOS icon set. Rerun it after changing icon.svg and commit what it
# writes. Needs rsvg-convert (librsvg2-bin), icotool (icoutils) and png2icns (icnsutils), which
# scripts/deps.sh installs.
set -euo pipefail
cd "$(dirname "$0")/../src/window/icons"

render() { rsvg-convert --width "$1" --height "$1" icon.svg --output "$2"; }

render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png
# The other sizes of the desktop's icon theme, which the install puts under share/icons/hicolor.
for size in 16 24 48 64 512; do render "$size" "${size}x${size}.png"; done
icotool --create --output icon.ico 16x16.png 32x32.png 48x48.png --raw=128x128@2x.png
png2icns icon.icns 16x16.png 32x32.png 128x128.png 128x128@2x.png 512x512.png >/dev/null
