#!/usr/bin/env bash
# Builds the core libraries' tests with address and undefined-behaviour sanitizers, and the
# engine's threaded tests with the thread sanitizer, each in its own build folder beside
# $QV_BUILD_DIR, and runs them. Tests that start the application or a display are left to the
# normal build.
#
# The thread sanitizer sees synchronisation only in instrumented code, and the system's oneTBB is
# not instrumented: every hand-over in its pipelines and task groups would read as a race. The
# tsan mode therefore builds the system's own oneTBB source package once with the sanitizer and
# runs the tests against it.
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
# Needs the application, a display or the whole build.
not_here='NOT_BUILT|clipboard|McpClient|links_no_gtk|DesktopInstall'

# The system's oneTBB, from its Debian source package, built with the thread sanitizer; prints
# the folder of its libraries.
instrumented_tbb() {
  local root="$build_dir-tsan-tbb" version
  version="$(dpkg-query -W -f='${Version}' libtbb-dev)"
  if [[ ! -f "$root/$version/lib/libtbb.so.12" ]]; then
    rm -rf "$root" && mkdir -p "$root/lists/partial"
    cat >"$root/src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $(. /etc/os-release && echo "$VERSION_CODENAME") $(. /etc/os-release && echo "$VERSION_CODENAME")-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    local apt=(apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$root"
               -o Dir::State::Lists="$root/lists")
    "${apt[@]}" update >&2
    (cd "$root" && "${apt[@]}" source --download-only "onetbb=$version" >&2 &&
      dpkg-source -x ./*.dsc source >/dev/null)
    cmake -S "$root/source" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTBB_TEST=OFF \
      -DTBB_STRICT=OFF -DTBB_SANITIZE=thread -DCMAKE_INSTALL_PREFIX="$root/$version" >/dev/null
    cmake --build "$root/build" --parallel "$jobs" >/dev/null
    cmake --install "$root/build" >/dev/null
  fi
  echo "$root/$version/lib"
}

# Reports keep their files and lines with line tables alone, and -O1 with them compiles in half
# the time of -O2 with full debug information.
optimised_with_lines="-O1 -g1 -DNDEBUG"

run_with() {  # <sanitizers> <folder suffix> <targets...>
  local sanitizers="$1" dir="$build_dir-$2"
  shift 2
  [[ -f "$dir/build.ninja" ]] ||
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_BENCH=OFF \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimised_with_lines" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimised_with_lines" \
      -DQV_SANITIZE="$sanitizers" >/dev/null
  cmake --build "$dir" --parallel "$jobs" --target "$@"
  # Only the named programs are built here: the tests of the others show as not built.
  (cd "$dir" && ctest --output-on-failure --parallel "$jobs" --timeout 600 -E "$not_here")
}

# Modes to run: asan (address and undefined behaviour) and tsan; both when none is named.
modes=("$@")
(( ${#modes[@]} )) || modes=(asan tsan)
for mode in "${modes[@]}"; do
  case "$mode" in
    asan) run_with address,undefined asan "${core_tests[@]}" ;;
    tsan)
      tbb_libraries="$(instrumented_tbb)"
      LD_LIBRARY_PATH="$tbb_libraries" run_with thread tsan "${threaded_tests[@]}"
      ;;
    *) echo "usage: sanitize.sh [asan] [tsan]" >&2; exit 2 ;;
  esac
done
