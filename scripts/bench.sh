#!/usr/bin/env bash
# Runs the benchmarks named on the command line (all when none), each against its reference tool.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QV_BUILD_DIR:-$here/build}"
export QV_BENCH_DIR="${QV_BENCH_DIR:-/tmp/qv-bench}"
mkdir -p "$QV_BENCH_DIR"

bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh"

names=("$@")
if ((${#names[@]} == 0)); then
  for program in "$build_dir"/bench/bench_*; do
    [[ -x "$program" ]] && names+=("$(basename "$program" | sed 's/^bench_//')")
  done
fi
for name in "${names[@]}"; do
  echo "== bench_$name"
  "$build_dir/bench/bench_$name"
done
