// What the variables, regex macros and marker dialogs show of the session's lists, and the
// loading of the macro rows with the compile check of each fragment.
import { raGetRegexMacros, raTestRegex } from '../../bridge/analysisCommands.js';

// The stored name of a user variable, the core's rule: "%g:name%", or null when nothing is left.
export function storedVariableName(input) {
  let name = String(input ?? '').trim();
  if (name === '') return null;
  if (name.length >= 3 && name.startsWith('%') && name.endsWith('%')) {
    name = name.slice(1, -1).trim();
    if (name === '') return null;
  }
  if (/^[glu]:/i.test(name)) {
    name = name.slice(2).trim();
    if (name === '') return null;
  }
  return `%g:${name}%`;
}

const VARIABLE_TYPES = {
  user: { label: 'User', colour: '#2ecc71' },
  mapping: { label: 'Transformation', colour: '#3498db' },
  system: { label: 'System', colour: '#f39c12' },
};

export const variableTypeLabel = (varType) => VARIABLE_TYPES[varType]?.label ?? String(varType ?? '');
export const variableTypeColour = (varType) => VARIABLE_TYPES[varType]?.colour ?? '#888';

export const markerPositionText = (marker) =>
  `${marker.nodeId === 'root' ? 'Line' : 'Row'} ${Number(marker.lineIndex) + 1}`;

export const markerNodeLabel = (labels, nodeId) => labels?.[nodeId] ?? nodeId;

export const markerDescriptionText = (marker) => (marker.description ? marker.description : '(no description)');

// The session's macros as rows {name, pattern, error}, in the answer's key order. Each non-empty
// fragment is compiled on its own, one after the other; a failed check counts as no error.
export async function loadMacroRows(sessionId) {
  const macros = (await raGetRegexMacros(sessionId)) ?? {};
  const rows = [];
  for (const [name, pattern] of Object.entries(macros)) {
    let error = null;
    if (pattern !== '') {
      try {
        error = (await raTestRegex(pattern, ''))?.error ?? null;
      } catch {
        error = null;
      }
    }
    rows.push({ name, pattern, error });
  }
  return rows;
}
