#!/usr/bin/env bash
# Installs what is missing, builds, and starts quorvane with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QV_BUILD_DIR:-$here/build}"

bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh"
exec "$build_dir/src/app/quorvane" "$@"
