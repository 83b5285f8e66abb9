// Named events of the core and the window host.
import { hostListen, hostWindowLabel } from './host.js';

// Registers `handler` for `event` and resolves, once the host accepted it, with the function that
// removes it. With a `target`, only events of that window are heard; the page lives in one
// window, so another label hears nothing.
export async function listen(event, handler, target) {
  if (typeof target === 'string' && target !== hostWindowLabel()) return () => {};
  const unlisten = await hostListen(event, handler);
  return () => {
    Promise.resolve(unlisten()).catch(() => {});
  };
}
