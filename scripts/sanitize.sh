#!/usr/bin/env bash
# Builds the core libraries' tests with address and undefined-behaviour sanitizers, and the
# engine's threaded tests with the thread sanitizer, each in its own build folder beside
# $QV_BUILD_DIR, and runs them. Tests that start the application or a display are left to the
# normal build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QV_BUILD_DIR:-$here/build}"
jobs="${QV_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
export LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1"

core_tests=(test_base test_text test_json test_line_search test_expressions test_runtime test_fs test_prefs
            test_file_model test_regex_analysis_model test_regex_analysis_engine test_regex_analysis_commands
            test_regex_analysis_discovery test_reports test_mcp)
threaded_tests=(test_runtime test_line_search test_regex_analysis_engine)
# Needs the application or a display.
not_here='NOT_BUILT|clipboard|McpClient|links_no_gtk'

run_with() {  # <sanitizers> <folder suffix> <targets...>
  local sanitizers="$1" dir="$build_dir-$2"
  shift 2
  [[ -f "$dir/build.ninja" ]] ||
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_BENCH=OFF \
      -DQV_SANITIZE="$sanitizers" >/dev/null
  cmake --build "$dir" --parallel "$jobs" --target "$@"
  # Only the named programs are built here: the tests of the others show as not built.
  (cd "$dir" && ctest --output-on-failure --parallel "$jobs" --timeout 600 -E "$not_here")
}

# Modes to run: asan (address and undefined behaviour) and tsan; both when none is named.
# CI runs asan only: under tsan the line scanner's oneTBB pipeline reports races still to be sorted
# into real ones and ones the uninstrumented Debian oneTBB hides from the sanitizer.
modes=("$@")
(( ${#modes[@]} )) || modes=(asan tsan)
for mode in "${modes[@]}"; do
  case "$mode" in
    asan) run_with address,undefined asan "${core_tests[@]}" ;;
    tsan) run_with thread tsan "${threaded_tests[@]}" ;;
    *) echo "usage: sanitize.sh [asan] [tsan]" >&2; exit 2 ;;
  esac
done
