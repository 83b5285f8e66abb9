// A scripted core behind the window host's page internals: each command answers from
// `handlers`, every call is recorded, and `emit` delivers an event the way the host does.
export function installFakeCore(handlers = {}) {
  const calls = [];
  const listeners = new Map();
  let nextId = 1;
  globalThis.__QV_INTERNALS__ = {
    windowLabel: 'main',
    async invoke(command, args) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      const handler = handlers[command];
      if (!handler) throw `Command ${command} not found`;
      try {
        const result = await handler(args);
        return result === undefined ? null : JSON.parse(JSON.stringify(result));
      } catch (e) {
        throw e instanceof Error ? e.message : e;
      }
    },
    async listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return async () => { listeners.delete(id); };
    },
  };
  // The window's data route: "/data/line-lengths/<id>/<start>/<end>" answers lines [start, end)
  // of the list of handler "data/line-lengths" ({fileId}) in the core's one-byte form; a throw
  // answers 404 with its text.
  globalThis.fetch = async (url) => {
    const match = /^\/data\/line-lengths\/(.*)\/(\d+)\/(\d+)$/.exec(String(url));
    const handler = handlers['data/line-lengths'];
    if (!match || !handler) return new Response('not found', { status: 404 });
    try {
      const lengths = await handler({ fileId: decodeURIComponent(match[1]) });
      return new Response(oneByteForm(lengths.slice(Number(match[2]), Number(match[3]))));
    } catch (e) {
      return new Response(e instanceof Error ? e.message : String(e), { status: 404 });
    }
  };
  return {
    calls,
    handlers,
    callsOf: (command) => calls.filter((c) => c.command === command),
    emit(event, payload) {
      for (const [id, l] of [...listeners]) if (l.event === event) l.handler({ event, id, payload });
    },
  };
}

export function failWith(text) {
  return () => { throw new Error(text); };
}

// A byte a line, 255 for 255 and more; then those lines' lengths as little-endian u16; the form last.
function oneByteForm(lengths) {
  const escaped = lengths.filter((length) => length >= 255).length;
  const bytes = new Uint8Array(lengths.length + 2 * escaped + 1);
  for (let line = 0, at = lengths.length; line < lengths.length; line++) {
    const length = lengths[line];
    bytes[line] = Math.min(length, 255);
    if (length < 255) continue;
    bytes[at++] = length & 0xff;
    bytes[at++] = length >> 8;
  }
  bytes[bytes.length - 1] = 1;
  return bytes;
}
