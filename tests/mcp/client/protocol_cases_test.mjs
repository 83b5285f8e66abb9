// What today's clients rely on, one case per row: the SDK client's ping, notifications that get no
// answer, an aborted SDK call that leaves the client's error handler quiet, the HTTP answers a
// client meets before it has found the event stream or the token, mcp-remote given the banner's
// address without its token, and requests a rebinding page could make. Every case runs and prints
// what it saw; the test fails after the table if any case did. Started by run_against_quorvane.sh.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { request as httpRequest } from "node:http";
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { SSEClientTransport } from "@modelcontextprotocol/sdk/client/sse.js";
import { bridge, eventually, openLog } from "./clients.mjs";

const base = process.env.QV_MCP_BASE;
const token = process.env.QV_MCP_TOKEN;
const port = new URL(base).port;
const banner = readFileSync(process.env.QV_MCP_BANNER, "utf8");
const bannerAddress = banner.match(/^MCP \(SSE\) {4}(\S+)$/m)[1];

// One HTTP request with exactly the headers given (fetch would not let a test set Host).
function raw(method, path, headers = {}, body = "") {
  return new Promise((resolve, reject) => {
    const req = httpRequest({ host: "127.0.0.1", port, method, path, headers, setHost: !("Host" in headers) }, (res) => {
      let text = "";
      res.on("data", (chunk) => { text += chunk; });
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

// An event stream read by hand: the posts go to its announced address, each event's data is kept.
async function openStream() {
  const response = await fetch(`${base}/sse?token=${encodeURIComponent(token)}`);
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const messages = [];
  let buffered = "";
  let address;
  const announced = new Promise((resolve) => {
    (async () => {
      for (;;) {
        const { value, done } = await reader.read().catch(() => ({ done: true }));
        if (done) return;
        buffered += decoder.decode(value, { stream: true });
        let end;
        while ((end = buffered.indexOf("\n\n")) >= 0) {
          const event = buffered.slice(0, end);
          buffered = buffered.slice(end + 2);
          const data = event.split("\n").filter((l) => l.startsWith("data: ")).map((l) => l.slice(6)).join("\n");
          if (/^event: endpoint$/m.test(event)) {
            address = data;
            resolve();
          } else if (data) messages.push(JSON.parse(data));
        }
      }
    })();
  });
  await announced;
  return {
    messages,
    // Waits until the stream has brought `count` messages.
    received: async (count) => assert.ok(await eventually(() => messages.length >= count, 10000, 20),
      `fewer than ${count} messages: ${JSON.stringify(messages)}`),
    post: (message) =>
      fetch(new URL(address, base), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(message),
      }).then((r) => r.status),
    close: () => reader.cancel().catch(() => {}),
  };
}

// `posted(name)`: resolves once the server has taken (202) the client's call of the tool `name`.
async function connectSdk(label) {
  const client = new Client({ name: label, version: "1.0.0" });
  const errors = [];
  client.onerror = (error) => errors.push(String(error?.message ?? error));
  const transport = new SSEClientTransport(new URL(`${base}/sse?token=${encodeURIComponent(token)}`));
  const taken = new Map();
  const send = transport.send.bind(transport);
  transport.send = async (message) => {
    await send(message);
    taken.get(message.params?.name)?.();
  };
  const posted = (name) => new Promise((resolve) => taken.set(name, resolve));
  await client.connect(transport);
  return { client, errors, posted };
}

// A log large enough that a run of a capturing search over it is still going a second later.
async function longRunningSession() {
  const lines = Array.from({ length: 1_500_000 }, (_, i) => `2024-01-01 worker=${i % 97} took=${i}ms id=${i * 7}`);
  const sessionId = await openLog(lines);
  await bridge("eval", { script: "return true;" });
  return sessionId;
}

const cases = [
  ["ping answers an empty result", async () => {
    const { client } = await connectSdk("ping");
    try {
      const answer = await client.ping();
      assert.deepEqual(answer, {});
      const stream = await openStream();
      await stream.post({ jsonrpc: "2.0", id: 5, method: "ping", params: {} });
      await stream.received(1);
      stream.close();
      assert.deepEqual(stream.messages, [{ id: 5, jsonrpc: "2.0", result: {} }]);
      return "client.ping() and a ping with params gave {}";
    } finally {
      await client.close();
    }
  }],
  ["notifications get no message", async () => {
    const stream = await openStream();
    for (const method of ["notifications/cancelled", "notifications/roots/list_changed", "notifications/made_up"]) {
      const params = method === "notifications/cancelled" ? { requestId: 4242, reason: "gone" } : {};
      assert.equal(await stream.post({ jsonrpc: "2.0", method, params }), 202);
    }
    // A ping sent after them: its answer is the first message, and the only one.
    await stream.post({ jsonrpc: "2.0", id: 6, method: "ping" });
    await stream.received(1);
    stream.close();
    assert.deepEqual(stream.messages, [{ id: 6, jsonrpc: "2.0", result: {} }], JSON.stringify(stream.messages));
    return "only the later ping's answer on the stream";
  }],
  ["an SDK call aborted by the client leaves onerror quiet", async () => {
    const sessionId = await longRunningSession();
    const { client, errors, posted } = await connectSdk("abort");
    try {
      const call = async (name, args) => JSON.parse((await client.callTool({ name, arguments: args })).content[0].text);
      const { node_id: nodeId } = await call("add_search", {
        session_id: sessionId, parent_id: "root", pattern: "worker=(\\d+) took=(\\d+)ms id=(\\d+)",
      });
      const started = await call("run_search", { session_id: sessionId, node_id: nodeId });
      const controller = new AbortController();
      const taken = posted("wait_until_idle");
      const waiting = client.callTool(
        { name: "wait_until_idle", arguments: { session_id: sessionId, timeout_ms: 60000 } },
        undefined,
        { signal: controller.signal },
      );
      await taken;
      controller.abort("the user pressed stop");
      await assert.rejects(waiting);
      const status = await call("get_run_status", { run_id: started.run_id });
      // Past the moment the aborted wait would have answered: the run is over and a later call
      // has its answer.
      await call("wait_until_idle", { session_id: sessionId, timeout_ms: 60000 });
      await client.ping();
      assert.deepEqual(errors, []);
      return `aborted while the run was ${status.status}; onerror quiet`;
    } finally {
      await client.close();
    }
  }],
  ["an unknown tool is a protocol error", async () => {
    const stream = await openStream();
    await stream.post({ jsonrpc: "2.0", id: 9, method: "tools/call", params: { name: "no_such_tool" } });
    await stream.received(1);
    stream.close();
    assert.equal(stream.messages[0]?.error?.code, -32602, JSON.stringify(stream.messages));
    assert.match(stream.messages[0].error.message, /no_such_tool/);
    return JSON.stringify(stream.messages[0].error);
  }],
  ["POST /sse is 405 with Allow: GET", async () => {
    const answer = await raw("POST", `/sse?token=${token}`, { "Content-Type": "application/json" }, "{}");
    assert.equal(answer.status, 405);
    assert.equal(answer.headers.allow, "GET");
    assert.match(answer.body, /GET \/sse/);
    return `${answer.status}, Allow ${answer.headers.allow}, "${answer.body.trim()}"`;
  }],
  ["401 names WWW-Authenticate and both ways to send the token", async () => {
    const answer = await raw("GET", "/sse");
    assert.equal(answer.status, 401);
    assert.match(answer.headers["www-authenticate"] ?? "", /^Bearer/);
    assert.match(answer.body, /Authorization: Bearer/);
    assert.match(answer.body, /\?token=/);
    return `401, WWW-Authenticate ${answer.headers["www-authenticate"]}, "${answer.body.trim()}"`;
  }],
  ["the well-known OAuth paths are 404", async () => {
    const seen = [];
    for (const path of ["/.well-known/oauth-protected-resource", "/.well-known/oauth-protected-resource/sse",
      "/.well-known/oauth-authorization-server", "/.well-known/openid-configuration", "/sse/.well-known/openid-configuration"]) {
      for (const query of ["", `?token=${token}`]) {
        const answer = await raw("GET", path + query);
        seen.push(answer.status);
        assert.equal(answer.status, 404, `${path}${query ? " with the token" : ""}`);
      }
    }
    return seen.join(" ");
  }],
  ["a foreign Origin or Host is 403, even with the token", async () => {
    const auth = { Authorization: `Bearer ${token}` };
    const seen = [];
    for (const headers of [{ Origin: "http://evil.invalid" }, { Host: "evil.invalid" },
      { Host: `evil.invalid:${port}`, Origin: `http://evil.invalid:${port}` }]) {
      const answer = await raw("GET", "/openapi.json", { ...auth, ...headers });
      seen.push(answer.status);
      assert.equal(answer.status, 403, JSON.stringify(headers));
    }
    for (const headers of [{ Host: `localhost:${port}`, Origin: "http://localhost:5173" }, { Host: `127.0.0.1:${port}` }]) {
      const answer = await raw("GET", "/openapi.json", { ...auth, ...headers });
      assert.equal(answer.status, 200, JSON.stringify(headers));
    }
    return `foreign ${seen.join(" ")}, loopback 200`;
  }],
  ["mcp-remote with the banner's address but no token says how to send it", async () => {
    const address = bannerAddress.replace(/\?token=.*$/, "");
    const child = spawn("npx", ["-y", "mcp-remote", address], { env: { ...process.env, BROWSER: "false" } });
    let printed = "";
    child.stdout.on("data", (chunk) => { printed += chunk; });
    child.stderr.on("data", (chunk) => { printed += chunk; });
    child.stdin.write(`${JSON.stringify({ jsonrpc: "2.0", id: 1, method: "initialize", params: {
      protocolVersion: "2024-11-05", capabilities: {}, clientInfo: { name: "desktop", version: "1" } } })}\n`);
    let ended = false;
    child.on("exit", () => { ended = true; });
    await eventually(() => ended || /Authorization: Bearer|\?token=/.test(printed), 15_000);
    child.kill();
    console.log(`mcp-remote ${address} printed:\n${printed}`);
    assert.match(printed, /Authorization: Bearer|\?token=/);
    return "named the token";
  }],
  ["after a restart the SDK client's call fails at once, and its next call succeeds", async () => {
    const { client } = await connectSdk("restart");
    const listSessions = () => client.callTool({ name: "list_sessions", arguments: {} });
    try {
      await listSessions();
      await bridge("eval", { script: "await window.__quorvaneTest__.invoke('mcp_stop'); return true;" });
      await bridge("eval", {
        script: `await window.__quorvaneTest__.invoke('mcp_start', { port: ${port} }); return true;`,
      });
      // Its stream has ended and it posts to the old address: the answer says so at once (a 202
      // there left the call waiting for its whole time-out).
      const began = Date.now();
      await assert.rejects(listSessions(), /HTTP 404\): no open event stream for this sessionId: open GET \/sse again/);
      const failedMs = Date.now() - began;
      assert.ok(failedMs < 1000, `the call after the restart failed after ${failedMs} ms`);
      // The client's event source opens the stream again by itself and takes the new address.
      const reconnectedAt = Date.now();
      let answer;
      assert.ok(await eventually(async () => (answer = await listSessions().catch(() => undefined)) !== undefined,
        15000, 200), "no call succeeded after the restart");
      assert.ok(Array.isArray(JSON.parse(answer.content[0].text).sessions));
      return `first call after the restart failed in ${failedMs} ms; a call succeeded ${Date.now() - reconnectedAt} ms later`;
    } finally {
      await client.close();
    }
  }],
];

let failed = 0;
for (const [name, run] of cases) {
  try {
    console.log(`PASS ${name}: ${await run()}`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL ${name}: ${error.message}`);
  }
}
assert.equal(failed, 0, `${failed} of the protocol cases failed`);
console.log("Protocol cases test passed");
