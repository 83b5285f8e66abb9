// The command bridge of the page: named commands with promise answers, and the notifier that
// turns failures of `safeInvoke` into notifications of the main layout.
import { hostInvoke, errorText } from './host.js';

export { errorText };

let testMode = false;
let testPort = null;
let notifier = null;

export function isTestMode() {
  return testMode;
}

export function getTestPort() {
  return testPort;
}

// Set once by the bootstrap; nothing turns test mode off again.
export function enableTestMode(port) {
  testMode = true;
  testPort = port;
}

// The main layout fills the slot while it is mounted and empties it when it goes.
export function setNotifier(fn) {
  notifier = fn ?? null;
}

// Resolves with the command's JSON result; rejects with the core's error text. Shows nothing.
export function invoke(command, args = {}) {
  return hostInvoke(command, args ?? {});
}

// `invoke` that never rejects: a failure returns `fallback` and, unless `expectedError` accepts
// the text, is reported when `errorTitle` is given and a notifier is present.
export async function safeInvoke(command, args = {}, options = {}) {
  const { errorTitle, errorSeverity, expectedError, fallback } = options;
  try {
    return await invoke(command, args);
  } catch (e) {
    const text = errorText(e);
    if (expectedError && expectedError(text)) return fallback;
    if (errorTitle && notifier) notifier(errorSeverity || 'warn', errorTitle, text);
    return fallback;
  }
}
