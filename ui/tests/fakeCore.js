// A scripted core behind the page's host channel: each command answers from `handlers`, every
// call is recorded, and `emit` delivers an event the way the window host does.
export function installFakeCore(handlers = {}) {
  const calls = [];
  globalThis.webkit = {
    messageHandlers: {
      qv: {
        async postMessage(text) {
          const { command, args } = JSON.parse(text);
          calls.push({ command, args });
          const handler = handlers[command];
          if (!handler) throw new Error(`Command ${command} not found`);
          const result = await handler(args);
          return JSON.stringify(result === undefined ? null : result);
        },
      },
    },
  };
  return {
    calls,
    handlers,
    callsOf: (command) => calls.filter((c) => c.command === command),
    emit: (event, payload) => globalThis.__qvHostEvent(event, JSON.stringify(payload)),
  };
}

// Rejects the way the host does: an error whose message is the core's text.
export function failWith(text) {
  return () => { throw new Error(text); };
}
