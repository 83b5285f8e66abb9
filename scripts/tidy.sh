#!/usr/bin/env bash
# Runs the checks of .clang-tidy over the given C++ sources, over every source of src/ (--all),
# or over those the working tree changes against main, with the build's compile commands
# ($QV_BUILD_DIR, default build/).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QV_BUILD_DIR:-$here/build}"
cd "$here"
[[ -f "$build_dir/compile_commands.json" ]] || bash scripts/build.sh
if [[ "${1:-}" == "--all" ]]; then
  exec run-clang-tidy -p "$build_dir" -j "$(nproc)" -quiet "$here/src/.*\\.cpp\$"
fi
if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git diff --name-only --diff-filter=d main -- 'src/*.cpp' 'tests/*.cpp' 'bench/*.cpp')
fi
((${#files[@]})) || { echo "[tidy] nothing to check"; exit 0; }
clang-tidy -p "$build_dir" --quiet "${files[@]}"
