// A theme colour: the custom property of the document's root element, or `fallback` when it is
// empty or there is no document. Read at every paint so a scheme switch shows at once.
export function readThemeVar(name, fallback) {
  if (typeof document === 'undefined' || !document.documentElement) return fallback;
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value === '' ? fallback : value;
}
