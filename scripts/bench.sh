#!/usr/bin/env bash
# Runs the benchmarks named on the command line (all when none), each against its reference tool.
#   --no-build      measure the build as it is: no package installs, no rebuild
#   --cpus LIST     pin each program, and so the reference tools it starts, to these CPUs
#                   (taskset's list, e.g. 7 or 4-7; default $QV_BENCH_CPUS, else no pinning)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QV_BUILD_DIR:-$here/build}"
export QV_BENCH_DIR="${QV_BENCH_DIR:-/tmp/qv-bench}"
mkdir -p "$QV_BENCH_DIR"

build=1
cpus="${QV_BENCH_CPUS:-}"
names=()
while (($# > 0)); do
  case "$1" in
    --no-build) build=0 ;;
    --cpus)
      cpus="${2:?--cpus needs a CPU list, e.g. --cpus 4-7}"
      shift
      ;;
    *) names+=("$1") ;;
  esac
  shift
done

if ((build)); then
  bash "$here/scripts/deps.sh"
  bash "$here/scripts/build.sh"
fi

if ((${#names[@]} == 0)); then
  for program in "$build_dir"/bench/bench_*; do
    [[ -x "$program" ]] && names+=("$(basename "$program" | sed 's/^bench_//')")
  done
fi
pin=()
[[ -n "$cpus" ]] && pin=(taskset -c "$cpus")
for name in "${names[@]}"; do
  program="$build_dir/bench/bench_$name"
  if [[ ! -x "$program" ]]; then
    echo "no benchmark program $program: build it first (scripts/bench.sh without --no-build)" >&2
    exit 1
  fi
  echo "== bench_$name${cpus:+ (CPUs $cpus)}"
  "${pin[@]}" "$program"
done
