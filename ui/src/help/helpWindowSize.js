// The help window's remembered size: kept in browser storage as {width, height}, read leniently
// (numbers, "px", "vw"/"vh" texts) and always clamped to what fits the application window.
export const DEFAULT_SIZE = { width: 1100, height: 720 };
const MIN_WIDTH = 640;
const MIN_HEIGHT = 420;

const clamp = (value, min, max) => Math.min(Math.max(Math.round(value), min), max);

// `viewport` is {width, height} of the application window.
export function clampSize(size, viewport) {
  return {
    width: clamp(size.width, MIN_WIDTH, Math.max(MIN_WIDTH, Math.floor(viewport.width * 0.98))),
    height: clamp(size.height, MIN_HEIGHT, Math.max(MIN_HEIGHT, Math.floor(viewport.height * 0.96))),
  };
}

// One stored dimension in pixels; `viewportLength` is what a percentage suffix refers to.
function storedLength(value, fallback, suffix, viewportLength) {
  if (typeof value === 'number') return Number.isFinite(value) && value > 0 ? value : fallback;
  if (typeof value !== 'string') return fallback;
  const text = value.trim();
  const number = Number.parseFloat(text);
  if (!Number.isFinite(number)) return fallback;
  if (text.endsWith('px')) return number;
  if (text.endsWith(suffix)) return (number / 100) * viewportLength;
  return number > 50 ? number : fallback;
}

export function loadSize(storage, key, viewport) {
  let stored = null;
  try {
    stored = JSON.parse(storage.getItem(key));
  } catch {
    stored = null;
  }
  if (stored === null || typeof stored !== 'object') return clampSize(DEFAULT_SIZE, viewport);
  return clampSize({
    width: storedLength(stored.width, DEFAULT_SIZE.width, 'vw', viewport.width),
    height: storedLength(stored.height, DEFAULT_SIZE.height, 'vh', viewport.height),
  }, viewport);
}

export function saveSize(storage, key, size, viewport) {
  try {
    storage.setItem(key, JSON.stringify(clampSize(size, viewport)));
  } catch {
    // A full or blocked storage only loses the remembered size.
  }
}
