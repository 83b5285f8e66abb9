#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop finds there: a valid menu
# entry, the icon in every size of the icon theme, and a command that starts the program. The
# install only reads the build: it runs with the build folder mounted read-only.
set -euo pipefail
build_dir="$1"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/qv-install-test-XXXXXX")"
trap 'rm -rf "$prefix"' EXIT

# A private mount namespace (as an unprivileged user too) in which the build folder is read-only.
unshare --map-root-user --mount sh -euc '
  mount --bind "$1" "$1"
  mount -o remount,ro,bind "$1"
  cmake --install "$1" --prefix "$2" >/dev/null
' install "$build_dir" "$prefix" || { echo "installing from the read-only build in $build_dir failed"; exit 1; }

entry="$prefix/share/applications/quorvane.desktop"
desktop-file-validate "$entry"
grep -qx 'Exec=quorvane' "$entry"
grep -qx 'Icon=quorvane' "$entry"

# The width and height in a PNG's header.
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$1"; }
for size in 16 24 32 48 64 128 256 512; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/quorvane.png"
  [[ "$(png_size "$icon")" == "${size}x${size}" ]] || { echo "icon $icon is not ${size}x${size}"; exit 1; }
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/quorvane.svg"

ls "$prefix/lib/quorvane/resources/fonts/"LiberationSans-Regular.ttf >/dev/null
usage="$("$prefix/bin/quorvane" --help 2>&1)"
[[ "$usage" == *"$prefix/bin/quorvane --batch"* ]] || { echo "the installed command does not start the program"; exit 1; }
echo "installed and checked in $prefix"
