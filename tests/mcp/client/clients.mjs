// What the client tests share: the window's test bridge, a log opened in My Workspace, the
// clients users really have (the MCP Inspector's command line, a command that speaks MCP over
// standard input and output as Claude Desktop starts it, the SDK's event-stream transport, plain
// HTTP on the OpenAPI address), and the four calls each of them must answer.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { SSEClientTransport } from "@modelcontextprotocol/sdk/client/sse.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const run = promisify(execFile);

// A tool of the window's test bridge; its answer parsed.
export async function bridge(name, args) {
  const response = await fetch(`http://127.0.0.1:${process.env.QV_BRIDGE_PORT}/mcp`, {
    method: "POST",
    headers: { Authorization: `Bearer ${process.env.QV_BRIDGE_TOKEN}`, "Content-Type": "application/json" },
    body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "tools/call", params: { name, arguments: args } }),
  });
  const { result } = await response.json();
  if (result?.isError) throw new Error(result.content[0].text);
  return JSON.parse(result.content[0].text);
}

// Polls `holds` every `stepMs` until it answers true (then true) or `deadlineMs` has passed (then false).
export async function eventually(holds, deadlineMs = 30000, stepMs = 100) {
  const until = Date.now() + deadlineMs;
  while (!(await holds())) {
    if (Date.now() >= until) return false;
    await new Promise((resolve) => setTimeout(resolve, stepMs));
  }
  return true;
}

// Polls `script` in the page until it answers true.
export async function waitInPage(script, what) {
  if (!(await eventually(() => bridge("eval", { script }).catch(() => false)))) {
    throw new Error(`the page never showed ${what}`);
  }
}

// Opens a log of `lines` in My Workspace; the id of its analysis session, which the agents change.
export async function openLog(lines) {
  const path = join(process.env.QV_WORK, "app.log");
  writeFileSync(path, lines.join("\n") + "\n");
  await waitInPage("return !!window.__quorvaneTest__;", "its test hooks");
  return bridge("eval", {
    script: `const store = window.__quorvaneTest__.fileSession;
      await store.addWorkspaceRow(${JSON.stringify(path)});
      return store.workspaceFiles.value.at(-1).sessionId;`,
  });
}

// Each client answers the same four calls; `call(name, args)` gives the tool's text.
export async function exercise(sessionId, label, listTools, call) {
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

// The MCP Inspector's command line on an event-stream address.
export async function exerciseInspector(sessionId, label, url) {
  const inspector = async (...args) => {
    const { stdout } = await run("npx", ["@modelcontextprotocol/inspector", "--cli", url, ...args], { timeout: 60_000 });
    return JSON.parse(stdout);
  };
  const toolArgs = (args) => Object.entries(args).flatMap(([key, value]) => ["--tool-arg", `${key}=${value}`]);
  await exercise(
    sessionId,
    label,
    async () => (await inspector("--method", "tools/list")).tools,
    async (name, args) => {
      const result = await inspector("--method", "tools/call", "--tool-name", name, ...toolArgs(args));
      assert.notEqual(result.isError, true, `${name}: ${JSON.stringify(result)}`);
      return result.content[0].text;
    },
  );
}

// The SDK client over `transport`; `log` gives what the transport's far side wrote, for a failure.
async function exerciseSdk(sessionId, label, transport, log = () => "") {
  const client = new Client({ name: `${label}-like`, version: "1.0.0" });
  try {
    await client.connect(transport);
    await exercise(
      sessionId,
      label,
      async () => (await client.listTools()).tools,
      async (name, args) => {
        const result = await client.callTool({ name, arguments: args });
        assert.notEqual(result.isError, true, `${name}: ${JSON.stringify(result)}`);
        return result.content[0].text;
      },
    );
  } catch (error) {
    console.log(log());
    throw error;
  } finally {
    await client.close();
  }
}

// A command that speaks MCP over standard input and output, started as Claude Desktop starts it.
export async function exerciseCommand(sessionId, label, command, args) {
  const transport = new StdioClientTransport({ command, args, env: process.env, stderr: "pipe" });
  let proxyLog = "";
  transport.stderr?.on("data", (chunk) => {
    proxyLog += chunk;
  });
  await exerciseSdk(sessionId, label, transport, () => proxyLog);
}

// An event-stream client given only the address, as a configuration with a "url" has it.
export async function exerciseEventStream(sessionId, label, url) {
  await exerciseSdk(sessionId, label, new SSEClientTransport(new URL(url)));
}

// An OpenAPI client: the document from the address, and REST calls with the address's token.
export async function exerciseOpenApi(sessionId, label, address) {
  const openapiUrl = new URL(address);
  const withToken = (path) => `${openapiUrl.origin}${path}${openapiUrl.search}`;
  const documentResponse = await fetch(address);
  assert.equal(documentResponse.status, 200);
  const document = await documentResponse.json();
  await exercise(
    sessionId,
    label,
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
}
