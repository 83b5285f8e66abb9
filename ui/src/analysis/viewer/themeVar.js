// A theme colour: the custom property of the document's root element, or `fallback` when it is
// empty or there is no document.
export function readThemeVar(name, fallback) {
  if (typeof document === 'undefined' || !document.documentElement) return fallback;
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value === '' ? fallback : value;
}

// The theme's colours change only with the colour scheme the root element carries, so a painter
// reads its palette once per scheme instead of at every frame: `read` runs again when the root's
// scheme or classes change, and a scheme switch still shows at the next frame.
export function perScheme(read) {
  let key = null;
  let value;
  return () => {
    const root = typeof document === 'undefined' ? null : document.documentElement;
    const now = root ? `${root.dataset.colorScheme ?? ''}|${root.className}` : '';
    if (now !== key) {
      key = now;
      value = read();
    }
    return value;
  };
}
