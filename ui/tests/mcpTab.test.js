import { describe, it, expect, vi } from 'vitest';
import {
  clientSnippets, createMcpControls, mcpAddresses, showServerStatus, statusBannerText,
} from '../src/dialogs/preferences/mcpTab.js';
import { MCP_STATUS_EVENT, followServerStatus, serverStatus } from '../src/stores/mcpStatus.js';

// A core that answers the tool server's commands like the real one.
function fakeServer() {
  const server = { running: false, port: 0, token: 'tok-1', calls: [] };
  const invoke = vi.fn(async (command, args = {}) => {
    server.calls.push(command);
    switch (command) {
      case 'mcp_status':
        return server.running ? { running: true, port: server.port, clients: 2, token: server.token } : { running: false };
      case 'mcp_start':
        if (server.running) throw 'MCP server already running';
        Object.assign(server, { running: true, port: args.port });
        return `http://127.0.0.1:${args.port}/sse?token=${server.token}`;
      case 'mcp_stop':
        if (!server.running) throw 'MCP server is not running';
        server.running = false;
        return null;
      default:
        return null;
    }
  });
  const commands = {
    status: () => invoke('mcp_status'),
    start: (port) => invoke('mcp_start', { port }),
    stop: () => invoke('mcp_stop'),
  };
  return { server, commands };
}

const tabState = () => ({ running: false, clients: 0, port: 7447, token: '', busy: false, error: '' });

describe('MCP Server tab', () => {
  it('starts, restarts on a new port and stops, refreshing the status after each action', async () => {
    const { server, commands } = fakeServer();
    const state = tabState();
    const controls = createMcpControls(state, commands, {});
    await controls.start();
    expect(state).toMatchObject({ running: true, port: 7447, clients: 2, token: 'tok-1', busy: false, error: '' });
    state.port = 8000;
    await controls.restart();
    expect(server.port).toBe(8000);
    expect(state.running).toBe(true);
    await controls.stop();
    expect(state.running).toBe(false);
    await controls.stop();
    expect(state.error).toBe('MCP server is not running');
  });

  it('keeps a port typed for Restart through the status polls, which follow only a server that moved', async () => {
    const { server, commands } = fakeServer();
    const state = tabState();
    const controls = createMcpControls(state, commands, {});
    await controls.start();
    state.port = 8000;
    await controls.refresh();
    await controls.refresh();
    expect(state).toMatchObject({ port: 8000, serverPort: 7447 });
    await controls.restart();
    expect(server.port).toBe(8000);
    Object.assign(server, { port: 9000 });
    await controls.refresh();
    expect(state).toMatchObject({ port: 9000, serverPort: 9000 });
    await controls.stop();
    expect(state).toMatchObject({ running: false, port: 9000, serverPort: null });
  });

  it('regenerates the token and restarts a running server so that it takes the new one', async () => {
    const { server, commands } = fakeServer();
    const store = { regenerateMcpToken: vi.fn(async () => { server.token = 'tok-2'; return 'tok-2'; }) };
    const state = tabState();
    const controls = createMcpControls(state, commands, store);
    await controls.regenerate();
    expect(server.calls).not.toContain('mcp_start');
    await controls.start();
    await controls.regenerate();
    expect(server.calls.slice(-3)).toEqual(['mcp_stop', 'mcp_start', 'mcp_status']);
    expect(state).toMatchObject({ running: true, token: 'tok-2', port: 7447 });
  });

  it('keeps one status for the home button and the tab, following the core\'s status events', async () => {
    const { server, commands } = fakeServer();
    const state = tabState();
    const controls = createMcpControls(state, commands, {});
    await controls.start();
    // What the tab learnt is what the home button shows.
    expect(serverStatus).toMatchObject({ running: true, port: 7447, clients: 2, token: 'tok-1' });

    const handlers = {};
    const unlisten = vi.fn();
    const listen = vi.fn(async (event, handler) => { handlers[event] = handler; return unlisten; });
    expect(await followServerStatus(listen)).toBe(unlisten);
    handlers[MCP_STATUS_EVENT]({ payload: { running: true, port: 7447, clients: 3, token: 'tok-1' } });
    showServerStatus(state);
    expect(state).toMatchObject({ running: true, clients: 3 });

    // A server stopped outside the tab reads as off everywhere.
    server.running = false;
    handlers[MCP_STATUS_EVENT]({ payload: { running: false } });
    showServerStatus(state);
    expect(serverStatus).toMatchObject({ running: false, clients: 0, token: '', port: 7447 });
    expect(state).toMatchObject({ running: false, clients: 0, token: '', port: 7447 });
  });

  it('shows addresses, banner and snippets from the port and the token', () => {
    expect(mcpAddresses(7447, '')).toEqual({
      sse: 'http://localhost:7447/sse', openapi: 'http://localhost:7447/openapi.json',
      models: 'http://localhost:7447/ollama/models',
    });
    const addresses = mcpAddresses(9000, 'abc');
    expect(addresses.sse).toBe('http://localhost:9000/sse?token=abc');
    expect(statusBannerText({ running: false })).toBe('MCP server stopped');
    expect(statusBannerText({ running: true, port: 9000, clients: 1 })).toBe(' MCP server running on port 9000 — 1 client connected ');
    expect(statusBannerText({ running: true, port: 9000, clients: 2 })).toContain('2 clients connected');
    const snippets = clientSnippets(addresses);
    expect(JSON.parse(snippets.claude)).toEqual({ mcpServers: { quorvane: { command: 'npx', args: ['-y', 'mcp-remote', addresses.sse] } } });
    expect(snippets.mcpo).toBe('uvx mcpo --port 8000 -- npx -y mcp-remote http://localhost:9000/sse?token=abc');
    expect(Object.keys(JSON.parse(snippets.ollamaChat))).toEqual(['model', 'messages', 'session_id', 'ollama_url', 'max_iterations']);
  });
});
