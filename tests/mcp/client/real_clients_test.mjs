// The AI clients users really have, each started exactly as the `--mcp` banner tells the user,
// with the token only in the address: the MCP Inspector's command line with the Cursor / VS Code
// address, Claude Desktop's `npx -y mcp-remote <address>` driven over standard input and output
// as Claude Desktop drives it, and the OpenAPI address with a plain HTTP client. Each lists the
// tools, calls list_sessions, changes the session of a log opened in the window and reads the
// change back. Started by run_against_quorvane.sh.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { exerciseCommand, exerciseInspector, exerciseOpenApi, openLog } from "./clients.mjs";

const banner = readFileSync(process.env.QV_MCP_BANNER, "utf8");

// The JSON snippet that follows the section heading named `title`.
function snippet(title) {
  const lines = banner.split("\n");
  const start = lines.findIndex((line) => line.startsWith(`── ${title} `));
  assert.ok(start >= 0, `the banner has no ${title} section:\n${banner}`);
  const open = lines.findIndex((line, i) => i > start && line === "{");
  const close = lines.findIndex((line, i) => i > open && line === "}");
  return JSON.parse(lines.slice(open, close + 1).join("\n"));
}

const sseAddress = banner.match(/^MCP \(SSE\) {4}(\S+)$/m)[1];
const cursor = snippet("Cursor / VS Code (SSE direct)").mcpServers.quorvane;
const claude = snippet("Claude Desktop").mcpServers.quorvane;
const openapiAddress = banner.match(/^Add as Tool Server URL \(no proxy needed\): {2}(\S+)$/m)[1];
assert.equal(cursor.url, sseAddress);
assert.deepEqual(claude, { args: ["-y", "mcp-remote", sseAddress], command: "npx" });
assert.match(banner, /^Add to: ~\/\.config\/Claude\/claude_desktop_config\.json$/m);

const sessionId = await openLog(["ERROR disk full", "INFO fine", "ERROR net down"]);
await exerciseInspector(sessionId, "inspector", cursor.url);
await exerciseCommand(sessionId, "mcp-remote", claude.command, claude.args);
await exerciseOpenApi(sessionId, "openapi", openapiAddress);
console.log("Real MCP clients test passed");
