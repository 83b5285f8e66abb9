// The tool server's status as the whole page shows it: the home screen's button, the preferences
// tab and the analysis view read this one object. It follows every `mcp_status` answer and the
// core's "mcp://status" event, which the core sends whenever the server starts or stops and
// whenever an agent's event stream opens or ends.
import { reactive } from 'vue';

export const DEFAULT_MCP_PORT = 7447;
export const MCP_STATUS_EVENT = 'mcp://status';

export const serverStatus = reactive({ running: false, port: DEFAULT_MCP_PORT, clients: 0, token: '' });

// An `mcp_status` answer or an event's payload: `running`, and while running `port`, `clients`
// and `token`. The last port stays known once the server stops.
export function applyServerStatus(status) {
  serverStatus.running = Boolean(status?.running);
  serverStatus.clients = status?.clients ?? 0;
  serverStatus.token = status?.token ?? '';
  if (status?.port) serverStatus.port = status.port;
}

// Registers the event listener; resolves with the function that removes it.
export function followServerStatus(listen) {
  return listen(MCP_STATUS_EVENT, (event) => applyServerStatus(event?.payload ?? event));
}
