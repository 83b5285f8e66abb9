#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QV_BUILD_DIR:-$here/build}"

bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh"

if [[ -f "$here/ui/package.json" ]]; then
  (cd "$here/ui" && npx eslint . && npx vitest run)
fi

cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
