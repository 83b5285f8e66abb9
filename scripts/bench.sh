#!/usr/bin/env bash
# Runs the benchmarks named on the command line (all when none), each against its reference tool.
#   --no-build      measure the build as it is: no package installs, no rebuild
#   --cpus LIST     pin each program, and so the reference tools it starts, to these CPUs
#                   (taskset's list, e.g. 7 or 4-7; default $QV_BENCH_CPUS, else no pinning)
#   --quick         CI's check that every program runs to its end: small data in a folder of its
#                   own, few repetitions, each program stopped after $QV_BENCH_QUICK_TIMEOUT seconds
#                   (default 180); runs them all, then fails when any failed or was stopped. The
#                   figures are printed but are not comparable with the targets.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QV_BUILD_DIR:-$here/build}"

build=1
quick=0
cpus="${QV_BENCH_CPUS:-}"
names=()
while (($# > 0)); do
  case "$1" in
    --no-build) build=0 ;;
    --quick) quick=1 ;;
    --cpus)
      cpus="${2:?--cpus needs a CPU list, e.g. --cpus 4-7}"
      shift
      ;;
    *) names+=("$1") ;;
  esac
  shift
done

if ((quick)); then
  export QV_BENCH_QUICK=1
  export QV_BENCH_DIR="${QV_BENCH_DIR:-/tmp/qv-bench-quick-$(id -u)}"
else
  export QV_BENCH_DIR="${QV_BENCH_DIR:-/tmp/qv-bench}"
fi
mkdir -p "$QV_BENCH_DIR"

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
limit=()
((quick)) && limit=(timeout --kill-after=10 "${QV_BENCH_QUICK_TIMEOUT:-180}")
failed=()
for name in "${names[@]}"; do
  program="$build_dir/bench/bench_$name"
  if [[ ! -x "$program" ]]; then
    echo "no benchmark program $program: build it first (scripts/bench.sh without --no-build)" >&2
    exit 1
  fi
  echo "== bench_$name${cpus:+ (CPUs $cpus)}$( ((quick)) && echo " (quick)")"
  if ((!quick)); then
    "${pin[@]}" "$program"
    continue
  fi
  start=$SECONDS
  status=0
  "${limit[@]}" "${pin[@]}" "$program" || status=$?
  if ((status == 124 || status == 137)); then
    echo "bench_$name: stopped after $((SECONDS - start)) s: it hangs, or its quick road is too long" >&2
    failed+=("$name (stopped)")
  elif ((status != 0)); then
    echo "bench_$name: exited $status after $((SECONDS - start)) s" >&2
    failed+=("$name (exit $status)")
  else
    echo "bench_$name: done in $((SECONDS - start)) s"
  fi
done
if ((${#failed[@]} > 0)); then
  echo "benchmarks that did not run to their end: ${failed[*]}" >&2
  exit 1
fi
