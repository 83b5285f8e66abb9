// Outside peers against a running `quorvane --mcp`: the official MCP TypeScript client over the
// SSE transport, Ajv for the tool schemas (JSON Schema 2020-12 for tools/list, the OpenAPI 3.0 form
// for the REST description) and an OpenAPI validator for the REST description.
// QV_MCP_BASE is the server's base address (http://127.0.0.1:<port>), QV_MCP_TOKEN its token.
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { SSEClientTransport } from "@modelcontextprotocol/sdk/client/sse.js";
import Ajv from "ajv";
import Ajv2020 from "ajv/dist/2020.js";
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

// `validators` by tool name: the calls that clear a range or window with null pass, a window
// without its start token does not.
function acceptsTheOfferedNulls(label, validators) {
  const cases = [
    ["update_node", { node_id: "node_1", range: null, window: null }, true],
    ["update_node", { node_id: "node_1", range: { start_line: 1, end_line: 9 } }, true],
    ["update_node", { node_id: "node_1", window: { end_token: "END" } }, false],
    ["add_search_to_batch", { parent_id: "root", pattern: "ERROR", range: null, window: null }, true],
    ["add_search_to_batch", { pattern: "ERROR" }, false],
    ["run_all_nodes", {}, true],
  ];
  for (const [tool, args, valid] of cases) {
    const validate = validators.get(tool);
    assert.equal(validate(args), valid, `${label} ${tool} ${JSON.stringify(args)}: ${JSON.stringify(validate.errors)}`);
  }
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
  // As an agent's JSON Schema validator reads the list: every schema compiles, and the null that
  // an argument's description offers is accepted.
  const ajv = new Ajv2020({ strict: true, allowUnionTypes: true });
  const validators = new Map();
  for (const tool of tools) {
    assert.ok(ajv.validateSchema(tool.inputSchema), `${tool.name}: ${ajv.errorsText()}`);
    validators.set(tool.name, ajv.compile(tool.inputSchema));
  }
  acceptsTheOfferedNulls("tools/list", validators);
  for (const name of ["run_all_nodes", "list_markers"]) {
    assert.deepEqual(tools.find((tool) => tool.name === name).inputSchema.required, [], name);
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
  // The request schemas in their OpenAPI 3.0 form (`nullable`), as a 3.0 validator reads them.
  const ajv = new Ajv({ strict: true, strictTypes: true, allowUnionTypes: false });
  const validators = new Map();
  for (const [path, { post }] of Object.entries(document.paths)) {
    validators.set(path.replace("/tools/", ""), ajv.compile(post.requestBody.content["application/json"].schema));
    assert.equal(post.responses["400"].description, "Bad request / unknown tool", path);
    assert.equal(post.responses["200"].content["application/json"].schema.additionalProperties, true, path);
  }
  acceptsTheOfferedNulls("openapi.json", validators);
  const unknown = await fetch(`${base}/tools/no_such_tool`, { method: "POST", headers: auth });
  assert.equal(unknown.status, 400);
  assert.deepEqual(await unknown.json(), { error: "Unknown tool: no_such_tool" });
}

await refusesAWrongToken();
await speaksMcp();
await describesRestCalls();
console.log("MCP client test passed");
