// Capturing groups of a pattern and the re-mapping of transformation actions when the pattern's
// groups move.

const INLINE_FLAGS = /^\?[imsUux]*[):]/;
const NON_CAPTURING = ['?:', '?=', '?!', '?<=', '?<!'];

// UTF-16 positions of the "(" of every capturing group, named groups included.
export function capturingGroupOpenings(pattern) {
  const openings = [];
  let depth = 0; // bracket-class nesting
  for (let i = 0; i < pattern.length; i += 1) {
    const ch = pattern[i];
    if (ch === '\\') { i += 1; continue; }
    if (depth > 0) {
      if (ch === '[') depth += 1;
      else if (ch === ']') depth -= 1;
      continue;
    }
    if (ch === '[') { depth = 1; continue; }
    if (ch !== '(') continue;
    const rest = pattern.slice(i + 1, i + 12);
    if (NON_CAPTURING.some((p) => rest.startsWith(p))) continue;
    if (rest.startsWith('?') && INLINE_FLAGS.test(rest)) continue;
    openings.push(i);
  }
  return openings;
}

function commonPrefixLength(a, b) {
  let p = 0;
  while (p < a.length && p < b.length && a[p] === b[p]) p += 1;
  return p;
}

const mapRef = (ref, group) => (typeof ref === 'string' && /^\d+/.test(ref) ? ref.replace(/^\d+/, String(group)) : ref);

// Answers {actions, notice: {level, summary, detail} | null}. Actions on a group that no longer
// exists are removed; conditional branches are mapped the same way.
export function remapCaptureGroups(oldPattern, newPattern, actions) {
  const oldOpen = capturingGroupOpenings(oldPattern);
  const newOpen = capturingGroupOpenings(newPattern);
  if (oldOpen.length === newOpen.length) return { actions, notice: null };
  const p = commonPrefixLength(oldPattern, newPattern);
  const before = (list) => list.filter((at) => at < p).length;
  if (before(oldOpen) !== before(newOpen)) {
    return {
      actions,
      notice: {
        level: 'warn', summary: 'Capture group count changed',
        detail: `Groups changed from ${oldOpen.length} to ${newOpen.length} but the shift is ambiguous — please verify action assignments manually. Right-click a group header to reassign.`,
      },
    };
  }
  const shift = newOpen.length - oldOpen.length;
  const mapGroup = (g) => {
    if (!Number.isInteger(g) || g < 1 || g > oldOpen.length) return g;
    return oldOpen[g - 1] < p ? g : g + shift;
  };
  let removed = 0;
  const mapList = (list) => (list ?? []).flatMap((action) => {
    const group = mapGroup(action.captureGroup);
    if (Number.isInteger(action.captureGroup) && action.captureGroup >= 1 && group < 1) {
      removed += 1;
      return [];
    }
    const mapped = { ...action, captureGroup: group, captureRef: mapRef(action.captureRef, group) };
    if (action.params?.trueActions || action.params?.falseActions) {
      mapped.params = { ...action.params };
      if (action.params.trueActions) mapped.params.trueActions = mapList(action.params.trueActions);
      if (action.params.falseActions) mapped.params.falseActions = mapList(action.params.falseActions);
    }
    return [mapped];
  });
  const next = mapList(actions);
  const notice = removed > 0
    ? { level: 'warn', summary: 'Capture groups remapped', detail: `Action assignments updated. ${removed} action(s) removed because their capture group no longer exists.` }
    : { level: 'info', summary: 'Capture groups auto-shifted', detail: `Action assignments updated to match the new capture group positions (${oldOpen.length} → ${newOpen.length} groups).` };
  return { actions: next, notice };
}
