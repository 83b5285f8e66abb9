#!/usr/bin/env bash
# The layers check refuses every spelling of a forbidden include in the fixture: it must exit 1
# and name each one, exactly as the expected report lists them.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fixture="$here/tests/fixtures/layers"
report="$(bash "$here/scripts/layers_hold.sh" "$fixture/src" "$fixture/layers.txt")"
status=$?
[[ $status -eq 1 ]] || { echo "layers_hold.sh exited $status on the fixture, expected 1"; exit 1; }
diff -u "$fixture/expected_report.txt" <(printf '%s\n' "${report//$fixture\//}") ||
  { echo "layers_hold.sh did not report the fixture's forbidden includes as expected"; exit 1; }
