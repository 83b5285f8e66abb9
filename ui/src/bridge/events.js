// Named events of the core. Every host event arrives through host.js and is handed to the
// handlers registered here.
import { installEventEntry } from './host.js';

const handlers = new Map(); // event name -> Set of {handler, target}

installEventEntry((event, payload) => {
  const set = handlers.get(event);
  if (!set) return;
  for (const entry of [...set]) entry.handler({ event, payload });
});

// Registers `handler` for `event`; resolves with the function that removes it. The host sends
// every event to the one window "main", so a target other than "main" never hears anything.
export async function listen(event, handler, target) {
  const entry = { handler };
  const accepted = target === undefined || target === null || target === 'main';
  if (accepted) {
    if (!handlers.has(event)) handlers.set(event, new Set());
    handlers.get(event).add(entry);
  }
  return () => {
    const set = handlers.get(event);
    if (!set) return;
    set.delete(entry);
    if (set.size === 0) handlers.delete(event);
  };
}
