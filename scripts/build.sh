#!/usr/bin/env bash
# Configures and builds everything (Release with debug info) into $QV_BUILD_DIR (default build/),
# with $QV_JOBS parallel jobs (default: one per processor).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QV_BUILD_DIR:-$here/build}"

# ccache hits across checkouts in other folders.
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1

if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$build_dir" --parallel "${QV_JOBS:-$(nproc)}"
