// The page's one point of contact with the window host (src/window). The host's
// start-up script, injected before the bundle runs, sets `window.__QV_INTERNALS__`:
//
//   invoke(name, args) -> Promise   resolves with the JSON result, rejects with the error text
//   listen(event, handler) -> Promise<unlisten>   handler receives {event, id, payload};
//                                   the host delivers the event only while someone listens
//   windowLabel                     "main", the page's own window
//
// Names without a dot are program commands ("get_launch_config"); names with a dot are the
// host's own facilities ("dialog.open", "dialog.save"). Listening to "window://close-requested"
// makes the host hand the window's close request to the page instead of closing.

function internals() {
  const found = globalThis.__QV_INTERNALS__;
  if (!found) throw new Error('The window host is not available: this page must run inside the Quorvane window.');
  return found;
}

export async function hostInvoke(name, args) {
  try {
    return await internals().invoke(name, args);
  } catch (e) {
    throw errorText(e);
  }
}

export function hostListen(event, handler) {
  return internals().listen(event, handler);
}

export function hostWindowLabel() {
  return internals().windowLabel;
}

// The message of a rejection: an error object's message, any other value as text.
export function errorText(e) {
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && typeof e.message === 'string') return e.message;
  return String(e);
}
