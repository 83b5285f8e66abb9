#!/usr/bin/env bash
# Shoots the help's screenshots from the real window under a private Xvfb display and writes them,
# compressed when pngquant or optipng is installed, to ui/src/help/screenshots/. Rerun it after the
# screens change; it builds first. Not part of CI.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${QV_BUILD_DIR:-$here/build}"
out="$here/ui/src/help/screenshots"
bash "$here/scripts/build.sh" >/dev/null

work="$(mktemp -d)"
cleanup() { [[ -n "${app:-}" ]] && kill "$app" 2>/dev/null; [[ -n "${xvfb:-}" ]] && kill "$xvfb" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

display=":$((200 + RANDOM % 500))"
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1

# A small log of register writes and request latencies to show.
for i in $(seq 1 400); do
  printf '2026-01-01T10:%02d:%02d INFO reg_write addr=0x%04X value=0x%08X\n' $((i / 60 % 60)) $((i % 60)) $((i * 4)) $((i * 7919))
  printf '2026-01-01T10:%02d:%02d INFO request %d latency=%dms\n' $((i / 60 % 60)) $((i % 60)) "$i" $(((i * 37) % 250 + 5))
done >"$work/device.log"

port=$((20000 + RANDOM % 20000))
export QV_TEST_TOKEN="shots-$RANDOM$RANDOM"
mkdir -p "$work/home"
DISPLAY="$display" HOME="$work/home" HGT_QV_PREFS_DIR="$work/home/prefs" HGT_QV_CACHE_DIR="$work/home/cache" \
  "$build_dir/src/app/quorvane" -enable_test_mode="$port" 2>"$work/quorvane.err" &
app=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/mcp" && break
  sleep 0.2
done

mkdir -p "$out"
node "$here/scripts/help-screenshots.mjs" "$port" "$QV_TEST_TOKEN" "$work/device.log" "$out"

for png in "$out"/*.png; do
  if command -v pngquant >/dev/null; then pngquant --force --skip-if-larger --output "$png" -- "$png" || true; fi
  if command -v optipng >/dev/null; then optipng -quiet -o2 "$png"; fi
done
