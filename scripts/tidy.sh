#!/usr/bin/env bash
# Runs the checks of .clang-tidy over the given C++ sources, over every source of src/ (--all),
# or over those the working tree changes against main, with the build's compile commands
# ($QV_BUILD_DIR, default build/; single files use those of a configured-only $QV_BUILD_DIR-files).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QV_BUILD_DIR:-$here/build}"
cd "$here"
[[ -f "$build_dir/compile_commands.json" ]] || bash scripts/build.sh
if [[ "${1:-}" == "--all" ]]; then
  # A build in batches lists the batches, each reading its headers once, instead of the sources.
  exec run-clang-tidy -p "$build_dir" -j "$(nproc)" -quiet "^$here/src/.*\\.cpp\$" "^$build_dir/src/.*/Unity/.*\\.cxx\$"
fi
if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git diff --name-only --diff-filter=d main -- 'src/*.cpp' 'tests/*.cpp' 'bench/*.cpp')
fi
((${#files[@]})) || { echo "[tidy] nothing to check"; exit 0; }
# Single sources need compile commands of their own, which a build in batches does not list.
files_dir="$build_dir-files"
[[ -f "$files_dir/compile_commands.json" ]] ||
  cmake -S "$here" -B "$files_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_UNITY_BUILD=OFF >/dev/null
clang-tidy -p "$files_dir" --quiet "${files[@]}"
