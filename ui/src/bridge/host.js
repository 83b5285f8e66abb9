// The page's one point of contact with the window host (src/platform/). Everything else in the
// user interface reaches the core through invoke.js, which calls only the two functions below.
//
// Contract with the host:
//
// Commands. The host registers a script message handler with reply named "qv". The page posts
// one JSON text, {"command": <name>, "args": <object>}:
//     window.webkit.messageHandlers.qv.postMessage(text) -> Promise
// The promise resolves with the command's result as JSON text ("null" when there is none) and
// rejects with the core's error text (an Error whose message is the text, or the text itself).
// The host's own facilities use the same channel under the command names "dialog_open",
// "dialog_save" and "window_intercept_close" (see dialogs.js and MainLayout's close handling).
//
// Events. For each event the host evaluates, with the arguments passed as values and never
// pasted into the script text:
//     window.__qvHostEvent(event, payloadJson)
// where `event` is the name ("file://index-progress", ...) and `payloadJson` the payload as
// JSON text, exactly as the core's EventSink received it. The page installs this function
// before anything else runs; events that arrive while no handler listens are dropped.

const HANDLER = 'qv';
const EVENT_ENTRY = '__qvHostEvent';

function messageHandler() {
  const handler = globalThis.webkit?.messageHandlers?.[HANDLER];
  if (!handler) throw new Error('The window host is not available: this page must run inside the Quorvane window.');
  return handler;
}

// Sends one command; resolves with the parsed result, rejects with the error text.
export async function postCommand(command, args) {
  let answer;
  try {
    answer = await messageHandler().postMessage(JSON.stringify({ command, args }));
  } catch (e) {
    throw errorText(e);
  }
  return typeof answer === 'string' ? JSON.parse(answer) : (answer ?? null);
}

// Routes every host event to `dispatch(event, payload)`.
export function installEventEntry(dispatch) {
  globalThis[EVENT_ENTRY] = (event, payloadJson) => {
    let payload = payloadJson;
    if (typeof payloadJson === 'string') {
      try { payload = JSON.parse(payloadJson); } catch { payload = payloadJson; }
    }
    dispatch(String(event), payload ?? null);
  };
}

// The message of a rejection: an error object's message, any other value as text.
export function errorText(e) {
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && typeof e.message === 'string') return e.message;
  return String(e);
}
