// Every connection snippet of the MCP Server tab in Preferences, copied as the tab shows it once
// the server was started there, and used by the client it names: Claude Desktop's mcp-remote
// command, the Cursor / VS Code address with the MCP Inspector's command line, the Open WebUI
// address with a plain HTTP client, Continue.dev's event-stream transport with the SDK client,
// the MCP server command that the mcpo bridge line starts (mcpo itself is a Python program the
// machine cannot install), and, where the test has a network of its own, the two Ollama snippets
// against a stand-in model server on Ollama's port. Started by run_against_quorvane.sh.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import {
  bridge, exerciseCommand, exerciseEventStream, exerciseInspector, exerciseOpenApi, openLog, waitInPage,
} from "./clients.mjs";

const sessionId = await openLog(["ERROR disk full", "INFO fine", "ERROR net down"]);
const port = new URL(process.env.QV_MCP_BASE).port;

// The launch's server gives way to one started with the tab's Start button.
await bridge("eval", { script: "await window.__quorvaneTest__.invoke('mcp_stop'); return true;" });
await bridge("eval", { script: "window.__quorvaneTest__.controls.invoke('app.preferences', 'mcp'); return true;" });
await waitInPage("return !!document.querySelector('[data-testid=mcp-start]');", "the Start button");
await bridge("eval", {
  script: `window.__quorvaneTest__.controls.invoke('mcpServer.port', ${port});
    document.querySelector('[data-testid=mcp-start]').click(); return true;`,
});
await waitInPage("return !!document.querySelector('[data-testid=mcp-snippets]');", "the connection snippets");

// Each preformatted block under the heading it follows.
const blocks = new Map(await bridge("eval", {
  script: `const blocks = []; let heading = '';
    for (const el of document.querySelector('[data-testid=mcp-snippets]').children) {
      if (el.matches('h4, h5')) heading = el.textContent.trim();
      if (el.matches('pre')) blocks.push([heading, el.textContent]);
    }
    return blocks;`,
}));
const block = (heading) => {
  assert.ok(blocks.has(heading), `the tab has no snippet under ${heading}: ${[...blocks.keys()]}`);
  return blocks.get(heading);
};

const claude = JSON.parse(block("Claude Desktop")).mcpServers.quorvane;
assert.equal(claude.command, "npx");
await exerciseCommand(sessionId, "claude-desktop", claude.command, claude.args);

const cursor = JSON.parse(block("Cursor / VS Code")).mcpServers.quorvane;
await exerciseInspector(sessionId, "cursor", cursor.url);

await exerciseOpenApi(sessionId, "open-webui", block("Open WebUI").trim());

const continueDev = JSON.parse(block("Continue.dev (VS Code / JetBrains)")).experimental.modelContextProtocolServers;
assert.equal(continueDev.length, 1);
assert.equal(continueDev[0].transport.type, "sse");
await exerciseEventStream(sessionId, "continue-dev", continueDev[0].transport.url);

const mcpo = block("LangChain / LlamaIndex — mcpo bridge").trim();
assert.match(mcpo, /^uvx mcpo --port 8000 -- /);
const [command, ...args] = mcpo.split(" -- ")[1].split(/\s+/);
await exerciseCommand(sessionId, "mcpo-server-command", command, args);

// A stand-in for Ollama: one model, and a chat that asks for list_sessions once and then answers.
async function exerciseOllama() {
  let chats = 0;
  const ollama = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => { body += chunk; });
    request.on("end", () => {
      response.setHeader("Content-Type", "application/json");
      if (request.url === "/api/tags") {
        response.end(JSON.stringify({ models: [{ name: "llama3.2:latest", size: 1 }] }));
      } else if (request.url === "/api/chat") {
        chats += 1;
        assert.equal(JSON.parse(body).model, "llama3.2");
        const message = chats === 1
          ? { role: "assistant", content: "", tool_calls: [{ function: { name: "list_sessions", arguments: {} } }] }
          : { role: "assistant", content: "One session is open." };
        response.end(JSON.stringify({ model: "llama3.2", message, done: true }));
      } else {
        response.statusCode = 404;
        response.end("{}");
      }
    });
  });
  await new Promise((resolve) => ollama.listen(11434, "127.0.0.1", resolve));
  try {
    const modelsAddress = block("List available models").trim();
    const models = await fetch(modelsAddress);
    assert.equal(models.status, 200);
    assert.deepEqual((await models.json()).models.map((m) => m.name), ["llama3.2:latest"]);
    // The tab gives the body; the chat route sits beside the models route, with the same token.
    const example = JSON.parse(block("Run a chat (POST body — JSON)"));
    assert.equal(example.session_id, sessionId);
    const chat = await fetch(modelsAddress.replace("/ollama/models", "/ollama/chat"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(example),
    });
    const answer = await chat.json();
    assert.equal(chat.status, 200, JSON.stringify(answer));
    assert.equal(answer.content, "One session is open.");
    assert.deepEqual(answer.tool_calls_made.map((call) => call.tool), ["list_sessions"]);
    console.log("ollama: the models address and the example chat answered");
  } finally {
    ollama.close();
  }
}
// Ollama's port is free only in the test's own network namespace.
if (process.env.QV_LOOPBACK_ONLY) await exerciseOllama();
else console.log("ollama: skipped, no network namespace of our own");
console.log("Preferences tab clients test passed");
