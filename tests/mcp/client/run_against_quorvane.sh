#!/usr/bin/env bash
# Starts `quorvane --mcp` on a free loopback port with a token of its own and a throw-away
# preferences folder, runs the outside MCP client against it, and stops it again.
set -euo pipefail
quorvane="$1"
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
port="$(node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")"
token="ctest-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"

HGT_QV_PREFS_DIR="$work/prefs" QUORVANE_MCP_TOKEN="$token" setsid --wait bash -c \
  'echo $$ >"$1/group"; exec xvfb-run -a "$2" --mcp --port "$3"' _ "$work" "$quorvane" "$port" \
  >"$work/stdout" 2>"$work/stderr" &
server_pid=$!

for _ in $(seq 1 600); do
  grep -q "\[MCP\] server started at http://127.0.0.1:$port/sse" "$work/stderr" 2>/dev/null &&
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/stderr"; echo "quorvane ended early"; exit 1; }
  sleep 0.1
done
grep -qx "Bearer token $token" "$work/stdout" || { cat "$work/stdout"; echo "banner without the token"; exit 1; }
if grep "\[MCP\]" "$work/stderr" | grep -q "$token"; then echo "a [MCP] line shows the token"; exit 1; fi

QV_MCP_BASE="http://127.0.0.1:$port" QV_MCP_TOKEN="$token" node "$here/client_test.mjs"
