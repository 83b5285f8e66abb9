// Turns the core's index events into the file session store's progress record.
import { listen } from '../bridge/events.js';
import { useFileSession, setIndexProgress } from './fileSession.js';

export function progressRecord(payload) {
  const total = payload.bytesTotal;
  const fraction = total > 0 ? Math.min(1, payload.bytesProcessed / total) : 0;
  return {
    fileId: payload.fileId,
    bytesProcessed: payload.bytesProcessed,
    bytesTotal: total,
    linesSoFar: payload.linesSoFar,
    maxLineLengthSoFar: payload.maxLineLengthSoFar,
    fraction,
  };
}

let stopActive = null;

// Once per page: a second start while the listeners are active returns the same stop function.
export async function startIndexProgressListeners() {
  if (stopActive) return stopActive;
  const removers = [];
  const stop = () => {
    for (const remove of removers) {
      try { remove(); } catch { /* already gone */ }
    }
    removers.length = 0;
    if (stopActive === stop) stopActive = null;
  };
  stopActive = stop;
  const fileSession = useFileSession();
  const register = async (event, handler) => {
    try { removers.push(await listen(event, handler)); } catch { /* the other listener still counts */ }
  };
  // The end is heard before any progress: a file the launch opens while these register could
  // otherwise show its last progress and end unheard, leaving the overlay up.
  await register('file://index-ready', (e) => {
    const current = fileSession.indexProgress.value;
    if (current && current.fileId === e.payload?.fileId) setIndexProgress(null);
  });
  await register('file://index-progress', (e) => setIndexProgress(progressRecord(e.payload ?? {})));
  return stop;
}
