#!/usr/bin/env bash
# Shoots the help's screenshots from the real window under a private Xvfb display and writes them,
# compressed with pngquant and optipng, to ui/src/help/screenshots/. Rerun it after the screens
# change; it builds first. Not part of CI.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${QV_BUILD_DIR:-$here/build}"
out="$here/ui/src/help/screenshots"
for tool in Xvfb pngquant optipng; do
  command -v "$tool" >/dev/null || { echo "help-screenshots: $tool is missing; run scripts/deps.sh" >&2; exit 1; }
done
bash "$here/scripts/build.sh" >/dev/null

work="$(mktemp -d)"
cleanup() { [[ -n "${app:-}" ]] && kill "$app" 2>/dev/null; [[ -n "${xvfb:-}" ]] && kill "$xvfb" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

display=":$((200 + RANDOM % 500))"
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1

port=$((20000 + RANDOM % 20000))
export QV_TEST_TOKEN="shots-$RANDOM$RANDOM"
mkdir -p "$work/home"
DISPLAY="$display" HOME="$work/home" USER=analyst HGT_QV_PREFS_DIR="$work/home/prefs" HGT_QV_CACHE_DIR="$work/home/cache" \
  "$build_dir/src/app/quorvane" -enable_test_mode="$port" >"$work/quorvane.out" 2>"$work/quorvane.err" &
app=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/mcp" && break
  sleep 0.2
done

shots="$work/shots"
mkdir -p "$shots" "$out"
node "$here/scripts/help-screenshots.mjs" "$port" "$QV_TEST_TOKEN" "$work" "$shots"

# 256 colours are plenty for flat screens; a shot that does not shrink keeps its lossless form.
for png in "$shots"/*.png; do
  pngquant --force --skip-if-larger --quality 70-95 --output "$png" -- "$png" || true
  optipng -quiet -o2 "$png"
  cp "$png" "$out/"
done
du -ch "$out"/*.png | tail -1
