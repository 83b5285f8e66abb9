#!/usr/bin/env bash
# Starts `quorvane --mcp` (plus any further launch arguments) on a free loopback port with a token
# of its own, a throw-away home and preferences folder and the test bridge, runs one outside
# client script against it, and stops it again.
#   run_against_quorvane.sh <quorvane> <client script> [launch argument…]
# The script gets QV_MCP_BASE, QV_MCP_TOKEN, QV_MCP_BANNER (the banner file), QV_BRIDGE_PORT and
# QV_BRIDGE_TOKEN. Where the system allows it, everything runs in a network namespace of its own
# that has only the loopback interface, so neither the server nor a client reaches anything else.
set -euo pipefail
if [[ -z "${QV_LOOPBACK_ONLY:-}" ]] && unshare --net true 2>/dev/null; then
  exec env QV_LOOPBACK_ONLY=1 unshare --net bash -c 'ip link set lo up && exec bash "$@"' _ "$0" "$@"
fi
quorvane="$1"
client="$2"
shift 2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
server_pid=""
cleanup() {
  # The server runs in a session of its own (xvfb-run, Xvfb, quorvane): end that whole group.
  if [[ -s "$work/group" ]]; then
    kill -- "-$(cat "$work/group")" 2>/dev/null || true
  fi
  [[ -n "$server_pid" ]] && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

[[ -d "$here/node_modules" ]] || (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
free_port() { node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"; }
port="$(free_port)"
bridge_port="$(free_port)"
token="ctest-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
bridge_token="bridge-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
mkdir -p "$work/home" "$work/tmp"

# Its temporary files (xvfb-run's own, which a killed xvfb-run cannot remove, and the server's
# fallback history folder) stay in the work folder, which goes with the test.
TMPDIR="$work/tmp" HOME="$work/home" HGT_QV_PREFS_DIR="$work/prefs" QUORVANE_MCP_TOKEN="$token" QV_TEST_TOKEN="$bridge_token" \
  setsid --wait bash -c 'echo $$ >"$1/group"; shift; exec xvfb-run -a "$@"' _ "$work" \
  "$quorvane" --mcp --port "$port" -enable_test_mode="$bridge_port" "$@" >"$work/stdout" 2>"$work/stderr" &
server_pid=$!

for _ in $(seq 1 600); do
  grep -q "\[MCP\] server started at http://127.0.0.1:$port/sse" "$work/stderr" 2>/dev/null &&
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/stderr"; echo "quorvane ended early"; exit 1; }
  sleep 0.1
done
grep -qx "Bearer token $token" "$work/stdout" || { cat "$work/stdout"; echo "banner without the token"; exit 1; }
if grep -q "$token" "$work/stderr"; then echo "standard error shows the token"; exit 1; fi

# The clients' own update and telemetry checks stay off; a connection anywhere but the loopback
# address fails the test (loopback_only.mjs).
cd "$here"
HOME="$work/home" npm_config_update_notifier=false NO_UPDATE_NOTIFIER=1 DO_NOT_TRACK=1 \
  QV_OUTSIDE_LOG="$work/outside" NODE_OPTIONS="--import=$here/loopback_only.mjs" \
  QV_MCP_BASE="http://127.0.0.1:$port" QV_MCP_TOKEN="$token" QV_MCP_BANNER="$work/stdout" \
  QV_BRIDGE_PORT="$bridge_port" QV_BRIDGE_TOKEN="$bridge_token" QV_WORK="$work" node "$here/$client"
if [[ -s "$work/outside" ]]; then
  echo "a client tried to reach beyond the loopback address:"
  cat "$work/outside"
  exit 1
fi
if grep -q "$token" "$work/stderr"; then echo "standard error shows the token"; exit 1; fi
