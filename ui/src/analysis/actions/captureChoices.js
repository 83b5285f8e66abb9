// The captures offered as references in the transformation editor's capture-bases table.

const NAMED_GROUP = /\(\?P?<([A-Za-z_]\w*)>/g;
const namesIn = (pattern) => [...String(pattern ?? '').matchAll(NAMED_GROUP)].map((m) => m[1]);
const scopeLetter = (k) => String.fromCharCode(98 + k);

// {label: "$" + value, value}: captures seen in the last run, named groups of every pattern.
export function captureGroupChoices(captureMaxText, pattern, extraPatterns) {
  const values = new Set(Object.keys(captureMaxText ?? {}).filter((k) => k !== '0'));
  for (const name of namesIn(pattern)) values.add(name);
  (extraPatterns ?? []).forEach((p, k) => { for (const name of namesIn(p)) values.add(`${scopeLetter(k)}.${name}`); });
  const digits = (v) => /^\d+$/.test(v);
  return [...values]
    .sort((a, b) => (digits(a) && digits(b) ? Number(a) - Number(b) : digits(a) ? -1 : digits(b) ? 1 : a.localeCompare(b)))
    .map((value) => ({ label: `$${value}`, value }));
}
