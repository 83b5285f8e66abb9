// Outside peers against a running `quorvane --mcp`: the official MCP TypeScript client over the
// SSE transport, Ajv for the tool schemas and an OpenAPI validator for the REST description.
// QV_MCP_BASE is the server's base address (http://127.0.0.1:<port>), QV_MCP_TOKEN its token.
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { SSEClientTransport } from "@modelcontextprotocol/sdk/client/sse.js";
import Ajv from "ajv";
import SwaggerParser from "@apidevtools/swagger-parser";

const base = process.env.QV_MCP_BASE;
const token = process.env.QV_MCP_TOKEN;
assert.ok(base && token, "set QV_MCP_BASE and QV_MCP_TOKEN");
const auth = { Authorization: `Bearer ${token}` };

async function refusesAWrongToken() {
  const refused = await fetch(`${base}/sse`, { headers: { Authorization: "Bearer wrong" } });
  assert.equal(refused.status, 401);
  const missing = await fetch(`${base}/tools/get_context`, { method: "POST" });
  assert.equal(missing.status, 401);
}

async function speaksMcp() {
  const transport = new SSEClientTransport(new URL(`${base}/sse?token=${encodeURIComponent(token)}`), {
    requestInit: { headers: auth },
  });
  const client = new Client({ name: "quorvane-ctest", version: "1.0.0" });
  await client.connect(transport);
  assert.deepEqual(client.getServerVersion(), { name: "quorvane", version: "2.0.2" });

  const { tools } = await client.listTools();
  assert.equal(tools.length, 51);
  assert.equal(tools[0].name, "set_context");
  assert.equal(tools[50].name, "load_session");
  // Strict types: a type array (not portable to OpenAPI 3.0 or to some clients) fails to compile.
  const ajv = new Ajv({ strict: true, strictTypes: true, allowUnionTypes: false });
  for (const tool of tools) {
    assert.ok(ajv.validateSchema(tool.inputSchema), `${tool.name}: ${ajv.errorsText()}`);
    ajv.compile(tool.inputSchema);
  }

  const context = await client.callTool({ name: "get_context", arguments: {} });
  assert.notEqual(context.isError, true);
  const shown = JSON.parse(context.content[0].text);
  assert.equal(shown.active_session, null);
  assert.match(shown.note, /shared across ALL MCP clients/);

  const listed = await client.callTool({ name: "list_sessions", arguments: {} });
  assert.notEqual(listed.isError, true);
  assert.deepEqual(JSON.parse(listed.content[0].text), { sessions: [] });
  await client.close();
}

async function describesRestCalls() {
  const response = await fetch(`${base}/openapi.json`, { headers: auth });
  assert.equal(response.status, 200);
  const document = await response.json();
  assert.equal(Object.keys(document.paths).length, 51);
  // Zero findings: the document is valid OpenAPI 3.0 as a generated client reads it.
  await SwaggerParser.validate(structuredClone(document));
  assert.deepEqual(document.security, [{ bearer: [] }, { token: [] }]);
}

await refusesAWrongToken();
await speaksMcp();
await describesRestCalls();
console.log("MCP client test passed");
