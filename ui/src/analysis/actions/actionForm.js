// The transformation editor's form: the working values of a kind's fields read from an action's
// params (presets for absent keys), and the params written back, holding exactly the shown keys.
import { captureKey } from './actionList.js';
import { fieldsOfKind } from './actionKinds.js';

const has = (params, key) => params?.[key] !== undefined && params?.[key] !== null;
const pick = (params, key, preset) => (has(params, key) ? params[key] : preset);

// The stored form of a variable name, or '' when no name is left.
export function canonicalVarName(value, global) {
  let name = String(value ?? '').trim();
  if (name.length >= 3 && name.startsWith('%') && name.endsWith('%')) name = name.slice(1, -1).trim();
  if (/^[gl]:/i.test(name)) name = name.slice(2).trim();
  return name === '' ? '' : `%${global ? 'g' : 'l'}:${name}%`;
}

// ---- math expressions

// Capture references in an expression, as the core's math evaluator finds them.
const CAPTURE_REF = /\$([a-zA-Z_]\w*(?:\.\w+)*|\d+(?:\.\d+)?)/g;
export const expressionRefs = (expression) => [...new Set([...String(expression ?? '').matchAll(CAPTURE_REF)].map((m) => m[1]))];

export function parseCaptureBases(value) {
  return String(value ?? '').split(';').map((s) => s.trim()).filter((s) => s.includes('='))
    .map((s) => {
      const at = s.indexOf('=');
      return { ref: s.slice(0, at).trim(), base: s.slice(at + 1).trim() };
    });
}

// Adds, with base "hex", every reference of the expression that is not listed yet.
export function withDetectedRefs(rows, expression) {
  const listed = new Set(rows.map((r) => r.ref.trim()));
  return [...rows, ...expressionRefs(expression).filter((r) => !listed.has(r)).map((ref) => ({ ref, base: 'hex' }))];
}

function readMath(params, defaultExpression) {
  return {
    text: pick(params, 'text', defaultExpression), outputBase: pick(params, 'outputBase', 'decimal'),
    amount: pick(params, 'amount', -1), bitWidth: pick(params, 'bitWidth', 0), bigintMode: Boolean(params?.bigintMode),
    basesRows: parseCaptureBases(params?.captureBases),
  };
}

function writeMath(form) {
  const out = { text: form.text, outputBase: form.outputBase };
  if (Number(form.amount) >= 0) out.amount = form.amount;
  if (Number(form.bitWidth) > 0) out.bitWidth = form.bitWidth;
  if (form.bigintMode) out.bigintMode = true;
  const bases = form.basesRows.filter((r) => r.ref.trim() !== '').map((r) => `${r.ref.trim()}=${r.base}`);
  if (bases.length > 0) out.captureBases = bases.join(';');
  return out;
}

// ---- checksums

export const CRC_PRESETS = [
  { name: 'CRC-8 (SMBUS)', width: 8, poly: '07', seed: '00', xor: '00', reflect: 'none' },
  { name: 'CRC-8/MAXIM (1-Wire)', width: 8, poly: '31', seed: '00', xor: '00', reflect: 'both' },
  { name: 'CRC-16/IBM (Modbus)', width: 16, poly: '8005', seed: '0000', xor: '0000', reflect: 'both' },
  { name: 'CRC-16/CCITT (X.25)', width: 16, poly: '1021', seed: 'FFFF', xor: '0000', reflect: 'none' },
  { name: 'CRC-16/KERMIT (BT)', width: 16, poly: '1021', seed: '0000', xor: '0000', reflect: 'both' },
  { name: 'CRC-32 (ZIP/PNG)', width: 32, poly: '04C11DB7', seed: 'FFFFFFFF', xor: 'FFFFFFFF', reflect: 'both' },
  { name: 'CRC-32C (iSCSI)', width: 32, poly: '1EDC6F41', seed: 'FFFFFFFF', xor: 'FFFFFFFF', reflect: 'both' },
  { name: '─── Hardware Protocols ───', separator: true },
  { name: 'PCIe 32-bit LCRC', width: 32, poly: '04C11DB7', seed: 'FFFFFFFF', xor: 'FFFFFFFF', reflect: 'both' },
  { name: 'PCIe 16-bit DLLP', width: 16, poly: '1021', seed: 'FFFF', xor: '0000', reflect: 'both' },
  { name: 'Ethernet FCS (802.3)', width: 32, poly: '04C11DB7', seed: 'FFFFFFFF', xor: 'FFFFFFFF', reflect: 'both' },
  { name: 'WiFi FCS (802.11)', width: 32, poly: '04C11DB7', seed: 'FFFFFFFF', xor: 'FFFFFFFF', reflect: 'both' },
  { name: 'USB CRC-16 (Data)', width: 16, poly: '8005', seed: 'FFFF', xor: 'FFFF', reflect: 'both' },
  { name: 'NVMe (CRC-32C)', width: 32, poly: '1EDC6F41', seed: 'FFFFFFFF', xor: 'FFFFFFFF', reflect: 'both' },
  { name: 'ARM CRC32', width: 32, poly: '04C11DB7', seed: 'FFFFFFFF', xor: 'FFFFFFFF', reflect: 'both' },
  { name: 'ARM CRC32C', width: 32, poly: '1EDC6F41', seed: 'FFFFFFFF', xor: 'FFFFFFFF', reflect: 'both' },
  { name: 'AMBA/AXI (CRC-32)', width: 32, poly: '04C11DB7', seed: 'FFFFFFFF', xor: 'FFFFFFFF', reflect: 'both' },
];
export const CUSTOM_PRESET = 'Custom';

// A hex text cut to `width` bits: no "0x", only hex digits (none reads as 0), zero-padded, upper case.
export function normaliseCrcHex(value, width) {
  const digits = String(value ?? '').trim().replace(/^0x/i, '').replace(/[^0-9a-f]/gi, '');
  const n = BigInt(`0x${digits || '0'}`) & ((1n << BigInt(width)) - 1n);
  return n.toString(16).toUpperCase().padStart(Math.ceil(width / 4), '0');
}

export function crcPresetOf(form) {
  const same = (a, b) => normaliseCrcHex(a, form.bitWidth) === normaliseCrcHex(b, form.bitWidth);
  const preset = CRC_PRESETS.find((p) => !p.separator && p.width === form.bitWidth && same(p.poly, form.text)
    && same(p.seed, form.find) && same(p.xor, form.replaceWith) && p.reflect === form.direction);
  return preset ? preset.name : CUSTOM_PRESET;
}

export function applyCrcPreset(form, name) {
  const preset = CRC_PRESETS.find((p) => p.name === name && !p.separator);
  if (!preset) {
    form.preset = CUSTOM_PRESET;
    return;
  }
  Object.assign(form, { preset: name, bitWidth: preset.width, text: preset.poly, find: preset.seed, replaceWith: preset.xor, direction: preset.reflect });
}

// A new width keeps the values, cut to it, and is no preset any more.
export function changeCrcWidth(form, width) {
  form.bitWidth = width;
  for (const key of ['text', 'find', 'replaceWith']) form[key] = normaliseCrcHex(form[key], width);
  form.preset = CUSTOM_PRESET;
}

// The polynomial as terms, the implied top term first: "x^16 + x^12 + x^5 + 1".
export function polynomialTerms(poly, width) {
  const n = BigInt(`0x${normaliseCrcHex(poly, width)}`);
  const terms = [`x^${width}`];
  for (let bit = width - 1; bit >= 1; bit -= 1) if ((n >> BigInt(bit)) & 1n) terms.push(`x^${bit}`);
  if (n & 1n) terms.push('1');
  return terms.join(' + ');
}

export function togglePolynomialBit(form, bit) {
  const n = BigInt(`0x${normaliseCrcHex(form.text, form.bitWidth)}`) ^ (1n << BigInt(bit));
  form.text = normaliseCrcHex(n.toString(16), form.bitWidth);
  form.preset = CUSTOM_PRESET;
}

// ---- conditions

// Drop-down choices from [label, value] pairs.
export const selectOptions = (pairs) => pairs.map(([label, value]) => ({ label, value }));

export const conditionOperators = (mode) => {
  if (mode === 'regex') return [{ label: 'matches', value: '==' }];
  const all = ['==', '!=', '<', '>', '<=', '>='].map((v) => ({ label: v, value: v }));
  return mode === 'string' ? all.slice(0, 2) : all;
};

export const compareOperators = (mode) => {
  if (mode === 'regex') return [{ label: 'matches', value: '==' }];
  const all = [['== (equal)', '=='], ['!= (not equal)', '!='], ['<  (less than)', '<'], ['>  (greater than)', '>'],
    ['<= (at most)', '<='], ['>= (at least)', '>=']].map(([label, value]) => ({ label, value }));
  return mode === 'string' ? all.slice(0, 2) : all;
};

// A mode switch keeps the operator only when the new mode offers it.
export function operatorForMode(operator, mode, offered) {
  return offered(mode).some((o) => o.value === operator) ? operator : '==';
}

// ---- fields

const simple = (key, preset) => ({ read: (p) => ({ [key]: pick(p, key, preset) }), write: (f) => ({ [key]: f[key] }) });

function fieldCodecs(action) {
  const kind = action?.actionType;
  const global = kind === 'assignGlobalVar';
  return {
    colour: {
      read: (p) => ({ color: pick(p, 'color', '#3B82F6') }),
      write: (f) => ({ color: String(f.color).startsWith('#') ? f.color : `#${f.color}` }),
    },
    text: simple('text', ''),
    mask: simple('text', ''),
    amount: simple('amount', kind === 'duplicate' ? 1 : 8),
    variableName: {
      read: (p) => ({ varName: pick(p, 'varName', '') }),
      write: (f) => ({ varName: canonicalVarName(f.varName, global) }),
    },
    findReplace: { read: (p) => ({ find: pick(p, 'find', ''), replaceWith: pick(p, 'replaceWith', '') }), write: (f) => ({ find: f.find, replaceWith: f.replaceWith }) },
    substring: { read: (p) => ({ start: pick(p, 'start', 0), length: pick(p, 'length', 10) }), write: (f) => ({ start: f.start, length: f.length }) },
    countingFrom: simple('direction', 'left'),
    stripFrom: simple('direction', 'both'),
    everyNth: simple('everyNth', 3),
    bases: {
      read: (p) => ({ inputBase: pick(p, 'inputBase', 'decimal'), outputBase: pick(p, 'outputBase', 'decimal') }),
      write: (f) => ({ inputBase: f.inputBase, outputBase: f.outputBase }),
    },
    outputWidth: simple('bitWidth', -1),
    splitFields: { read: (p) => ({ text: pick(p, 'text', ''), amount: pick(p, 'amount', 8) }), write: (f) => ({ text: f.text, amount: f.amount }) },
    lookupTable: simple('text', ''),
    fallback: {
      read: (p) => ({ format: pick(p, 'format', 'passthrough'), replaceWith: pick(p, 'replaceWith', '') }),
      write: (f) => ({ format: f.format, replaceWith: f.replaceWith }),
    },
    bitRange: { read: (p) => ({ amount: pick(p, 'amount', 7), start: pick(p, 'start', 0) }), write: (f) => ({ amount: f.amount, start: f.start }) },
    precision: simple('bitWidth', 32),
    wordWidth: simple('amount', 4),
    numberFormat: {
      read: (p) => ({ amount: pick(p, 'amount', -1), thousands: String(p?.format ?? '').includes('thousands') }),
      write: (f) => ({ amount: f.amount, format: f.thousands ? 'thousands' : '' }),
    },
    cycleOptions: { read: (p) => ({ text: pick(p, 'text', '1000'), format: pick(p, 'format', 'ns') }), write: (f) => ({ text: f.text, format: f.format }) },
    absoluteToggle: { read: (p) => ({ absolute: p?.format === 'abs' }), write: (f) => ({ format: f.absolute ? 'abs' : 'signed' }) },
    stateKey: simple('varName', ''),
    parity: {
      read: (p) => ({ direction: p?.direction === 'odd' ? 'odd' : 'even', inputBase: pick(p, 'inputBase', 'hex') }),
      write: (f) => ({ direction: f.direction, inputBase: f.inputBase }),
    },
    math: { read: (p) => readMath(p, '$1'), write: writeMath },
    condition: {
      read: (p) => ({
        conditionMode: pick(p, 'conditionMode', 'string'), conditionOperator: pick(p, 'conditionOperator', '=='),
        conditionValueSource: pick(p, 'conditionValueSource', 'literal'), conditionValue: pick(p, 'conditionValue', ''),
        conditionNumericFormat: pick(p, 'conditionNumericFormat', 'decimal'), conditionElseEnabled: Boolean(p?.conditionElseEnabled),
        trueActions: p?.trueActions ?? [], falseActions: p?.falseActions ?? [],
        ...readMath(p, `$${captureKey(action)}`),
      }),
      write: (f) => ({
        conditionMode: f.conditionMode, conditionOperator: f.conditionOperator, conditionValueSource: f.conditionValueSource,
        conditionValue: f.conditionValue, conditionNumericFormat: f.conditionNumericFormat, conditionElseEnabled: f.conditionElseEnabled,
        trueActions: f.trueActions, falseActions: f.falseActions, ...(f.conditionMode === 'math' ? writeMath(f) : {}),
      }),
    },
    compareSelect: {
      read: (p) => ({
        lhsOther: has(p, 'lhsCaptureRef') && String(p.lhsCaptureRef).trim() !== '', lhsCaptureRef: pick(p, 'lhsCaptureRef', '1'),
        conditionMode: pick(p, 'conditionMode', 'string'), conditionOperator: pick(p, 'conditionOperator', '=='),
        conditionValueSource: p?.conditionValueSource === 'capture' ? 'capture' : 'literal', conditionValue: pick(p, 'conditionValue', ''),
        rhsCaptureRef: pick(p, 'rhsCaptureRef', '2'), conditionNumericFormat: pick(p, 'conditionNumericFormat', 'decimal'),
        find: pick(p, 'find', 'PASS'), replaceWith: pick(p, 'replaceWith', 'FAIL'),
      }),
      write: (f) => {
        const out = { conditionMode: f.conditionMode, conditionOperator: f.conditionOperator, conditionValueSource: f.conditionValueSource };
        if (f.lhsOther) out.lhsCaptureRef = String(f.lhsCaptureRef).trim();
        if (f.conditionValueSource === 'capture') out.rhsCaptureRef = String(f.rhsCaptureRef).trim();
        else out.conditionValue = f.conditionValue;
        if (['numeric', 'hex', 'binary'].includes(f.conditionMode)) out.conditionNumericFormat = f.conditionNumericFormat;
        return { ...out, find: f.find, replaceWith: f.replaceWith };
      },
    },
    crc: {
      read: (p) => {
        const form = {
          bitWidth: pick(p, 'bitWidth', 16), text: pick(p, 'text', '1021'), find: pick(p, 'find', 'FFFF'),
          replaceWith: pick(p, 'replaceWith', '0000'), direction: pick(p, 'direction', 'none'),
          inputBase: pick(p, 'inputBase', 'hex'), outputBase: pick(p, 'outputBase', 'hex'),
        };
        return { ...form, preset: crcPresetOf(form) };
      },
      write: (f) => ({
        bitWidth: f.bitWidth, text: normaliseCrcHex(f.text, f.bitWidth), find: normaliseCrcHex(f.find, f.bitWidth),
        replaceWith: normaliseCrcHex(f.replaceWith, f.bitWidth), direction: f.direction, inputBase: f.inputBase, outputBase: f.outputBase,
      }),
    },
  };
}

// The working values of the action's form.
export function formOf(action) {
  const codecs = fieldCodecs(action);
  return Object.assign({}, ...fieldsOfKind(action?.actionType).map((f) => codecs[f].read(action?.params ?? {})));
}

// The params the form stands for: exactly the keys of the kind's fields.
export function paramsOf(action, form) {
  const codecs = fieldCodecs(action);
  return Object.assign({}, ...fieldsOfKind(action?.actionType).map((f) => codecs[f].write(form)));
}

// Save is refused while a shown variable name has no canonical form.
export function canSave(action, form) {
  if (!fieldsOfKind(action?.actionType).includes('variableName')) return true;
  return canonicalVarName(form.varName, action.actionType === 'assignGlobalVar') !== '';
}
