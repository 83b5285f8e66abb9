// The logic of the "MCP Server" preferences tab: the tool server's status and actions, and the
// addresses and client snippets it shows. Its assistant settings are the dialog's pending values.
import { applyServerStatus, serverStatus } from '../../stores/mcpStatus.js';

export { DEFAULT_MCP_PORT } from '../../stores/mcpStatus.js';
export const STATUS_POLL_MS = 2000;
const OLLAMA_DEFAULT_URL = 'http://localhost:11434';

export function mcpAddresses(port, token) {
  const query = token ? `?token=${token}` : '';
  const base = `http://localhost:${port}`;
  return {
    sse: `${base}/sse${query}`,
    openapi: `${base}/openapi.json${query}`,
    models: `${base}/ollama/models${query}`,
  };
}

export function statusBannerText(status) {
  if (!status.running) return 'MCP server stopped';
  const plural = status.clients === 1 ? '' : 's';
  return ` MCP server running on port ${status.port} — ${status.clients} client${plural} connected `;
}

const pretty = (value) => JSON.stringify(value, null, 2);

// The ready-made configuration of each client, keyed by the snippet's copy button.
export function clientSnippets(addresses) {
  return {
    claude: pretty({ mcpServers: { quorvane: { command: 'npx', args: ['-y', 'mcp-remote', addresses.sse] } } }),
    cursor: pretty({ mcpServers: { quorvane: { url: addresses.sse } } }),
    openWebUi: addresses.openapi,
    ollamaModels: addresses.models,
    ollamaChat: pretty({
      model: 'llama3.2',
      messages: [{ role: 'user', content: 'List my sessions and show me the search tree.' }],
      session_id: 'ra_1',
      ollama_url: OLLAMA_DEFAULT_URL,
      max_iterations: 10,
    }),
    continueDev: pretty({
      experimental: { modelContextProtocolServers: [{ transport: { type: 'sse', url: addresses.sse } }] },
    }),
    mcpo: `uvx mcpo --port 8000 -- npx -y mcp-remote ${addresses.sse}`,
  };
}

// Shows the page's one server status in the tab. `serverPort` is the running server's port (null
// while stopped); the port field follows it only when the server starts or moves, so a port being
// typed for Restart survives the polls.
export function showServerStatus(state, status = serverStatus) {
  state.running = status.running;
  state.clients = status.clients;
  state.token = status.token;
  const serverPort = status.running ? status.port : null;
  if (serverPort !== null && serverPort !== state.serverPort) state.port = serverPort;
  state.serverPort = serverPort;
}

// The tab's status and its actions on the tool server. `state` is the tab's reactive state
// (running, clients, port, token, busy, error); `server` the tool server's {status, start(port),
// stop} commands; `store` the preferences store. A refreshed status goes to the page's shared
// status, and from there to the tab.
export function createMcpControls(state, server, store) {
  async function refresh() {
    try {
      applyServerStatus(await server.status());
    } catch {
      return; // A failing status call changes nothing.
    }
    showServerStatus(state);
  }

  async function act(steps) {
    state.error = '';
    state.busy = true;
    try {
      await steps();
    } catch (error) {
      state.error = typeof error === 'string' ? error : (error?.message ?? String(error));
    }
    await refresh();
    state.busy = false;
  }

  const start = () => server.start(state.port);
  return {
    refresh,
    start: () => act(start),
    stop: () => act(() => server.stop()),
    restart: () => act(async () => {
      if (state.running) await server.stop();
      await start();
    }),
    regenerate: () => act(async () => {
      await store.regenerateMcpToken();
      if (state.running) {
        await server.stop();
        await start();
      }
    }),
  };
}
