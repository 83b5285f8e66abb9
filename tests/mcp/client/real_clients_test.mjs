// The AI clients users really have, each started exactly as the `--mcp` banner tells the user,
// with the token only in the address: the MCP Inspector's command line with the Cursor / VS Code
// address, Claude Desktop's `npx -y mcp-remote <address>` driven over standard input and output
// as Claude Desktop drives it, and the OpenAPI address with a plain HTTP client. Each lists the
// tools, calls list_sessions, changes the session of a log opened in the window and reads the
// change back. Started by run_against_quorvane.sh.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const run = promisify(execFile);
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

// The window's test bridge opens a log in My Workspace, which gives the session the agents change.
async function bridge(name, args) {
  const response = await fetch(`http://127.0.0.1:${process.env.QV_BRIDGE_PORT}/mcp`, {
    method: "POST",
    headers: { Authorization: `Bearer ${process.env.QV_BRIDGE_TOKEN}`, "Content-Type": "application/json" },
    body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "tools/call", params: { name, arguments: args } }),
  });
  const { result } = await response.json();
  if (result?.isError) throw new Error(result.content[0].text);
  return JSON.parse(result.content[0].text);
}
async function openLog(lines) {
  const path = join(process.env.QV_WORK, "app.log");
  writeFileSync(path, lines.join("\n") + "\n");
  for (let i = 0; i < 300; i += 1) {
    if (await bridge("eval", { script: "return !!window.__quorvaneTest__;" }).catch(() => false)) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return bridge("eval", {
    script: `const store = window.__quorvaneTest__.fileSession;
      await store.addWorkspaceRow(${JSON.stringify(path)});
      return store.workspaceFiles.value.at(-1).sessionId;`,
  });
}

const sessionId = await openLog(["ERROR disk full", "INFO fine", "ERROR net down"]);

// Each client answers the same four calls; `call(name, args)` gives the tool's text.
async function exercise(label, listTools, call) {
  const tools = await listTools();
  assert.equal(tools.length, 51, label);
  assert.ok(tools.some((tool) => tool.name === "add_search"), label);
  const sessions = JSON.parse(await call("list_sessions", {})).sessions;
  assert.ok(sessions.some((s) => s.session_id === sessionId), `${label}: ${JSON.stringify(sessions)}`);
  const pattern = `ERROR (\\w+) ${label}`;
  assert.ok(!(await call("get_tree", { session_id: sessionId })).includes(label), label);
  const added = JSON.parse(await call("add_search", { session_id: sessionId, parent_id: "root", pattern }));
  const tree = await call("get_tree", { session_id: sessionId });
  assert.ok(tree.includes(added.node_id) && tree.includes(label), `${label}: ${tree}`);
  console.log(`${label}: 51 tools, list_sessions, add_search and get_tree answered`);
}

// MCP Inspector, command line, with the Cursor / VS Code address.
async function inspector(...args) {
  const { stdout } = await run("npx", ["@modelcontextprotocol/inspector", "--cli", cursor.url, ...args], {
    timeout: 60_000,
  });
  return JSON.parse(stdout);
}
const toolArgs = (args) => Object.entries(args).flatMap(([key, value]) => ["--tool-arg", `${key}=${value}`]);
await exercise(
  "inspector",
  async () => (await inspector("--method", "tools/list")).tools,
  async (name, args) => {
    const result = await inspector("--method", "tools/call", "--tool-name", name, ...toolArgs(args));
    assert.notEqual(result.isError, true, `${name}: ${JSON.stringify(result)}`);
    return result.content[0].text;
  },
);

// Claude Desktop: its configured command over standard input and output.
const transport = new StdioClientTransport({ command: claude.command, args: claude.args, env: process.env, stderr: "pipe" });
let proxyLog = "";
transport.stderr?.on("data", (chunk) => { proxyLog += chunk; });
const client = new Client({ name: "claude-desktop-like", version: "1.0.0" });
try {
  await client.connect(transport);
  await exercise(
    "mcp-remote",
    async () => (await client.listTools()).tools,
    async (name, args) => {
      const result = await client.callTool({ name, arguments: args });
      assert.notEqual(result.isError, true, `${name}: ${JSON.stringify(result)}`);
      return result.content[0].text;
    },
  );
} catch (error) {
  console.log(proxyLog);
  throw error;
} finally {
  await client.close();
}

// OpenAPI clients: the document and a REST call with the address's token.
const openapiUrl = new URL(openapiAddress);
const withToken = (path) => `${openapiUrl.origin}${path}${openapiUrl.search}`;
const documentResponse = await fetch(openapiAddress);
assert.equal(documentResponse.status, 200);
const document = await documentResponse.json();
await exercise(
  "openapi",
  async () => Object.keys(document.paths).map((path) => ({ name: path.replace("/tools/", "") })),
  async (name, args) => {
    const response = await fetch(withToken(`/tools/${name}`), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    const text = await response.text();
    assert.equal(response.status, 200, `${name}: ${text}`);
    return text;
  },
);
console.log("Real MCP clients test passed");
