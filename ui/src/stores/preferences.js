// The one store of user settings. Module-level state: every caller sees the same values. Each
// change is clamped by its rule and saved 150 ms after the last change. A save writes the keys
// this page changed over the file as it is then, so the settings and recent items that a second
// window of the application saved meanwhile, and this launch's command-line overrides, are kept.
import { ref, readonly } from 'vue';
import { mcpRegenerateToken } from '../bridge/mcpCommands.js';
import { prefsLoad, prefsSave, prefsSaveSafely } from '../bridge/prefsCommands.js';
import { PREFERENCE_RULES, PREFERENCE_KEYS, MAX_RECENT_ITEMS, recentItemKey, setterName } from './preferenceRules.js';

const SAVE_DELAY_MS = 150;

const values = Object.fromEntries(PREFERENCE_KEYS.map((key) => [key, ref(initialValue(key))]));
const mcpToken = ref(null);
const mcpRegenerateTokenEachStart = ref(false);
const mcpAllowNonLocalOllama = ref(false);
const prefsPath = ref('');
// Stored `data` keys this page does not know (a newer version's, or the user's): saved back as read.
let foreignData = {};
let saveTimer = null;
// What this page changed since its last save: `data` keys, the two `mcp` switches (as
// "mcp.<key>"), and the recent items it removed.
const changedKeys = new Set();
const removedRecentKeys = new Set();

function initialValue(key) {
  const d = PREFERENCE_RULES[key].default;
  return Array.isArray(d) ? [...d] : d;
}

// Plain values of every key, for the rules that depend on another key.
function snapshot() {
  return Object.fromEntries(PREFERENCE_KEYS.map((key) => [key, values[key].value]));
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// This page's recent items first, then the stored ones it neither holds nor removed.
function mergedRecentItems(stored) {
  const own = values.recentItems.value;
  const ownKeys = new Set(own.map(recentItemKey));
  const others = (Array.isArray(stored) ? stored : [])
    .filter((item) => isObject(item) && !ownKeys.has(recentItemKey(item)) && !removedRecentKeys.has(recentItemKey(item)));
  return [...own, ...others].slice(0, MAX_RECENT_ITEMS);
}

// The document to save: over `stored` (the file's document as it is now) only what this page
// changed; without `stored`, every value of this page.
export function buildPreferencesDocument(stored = null) {
  const storedData = isObject(stored?.data) ? stored.data : null;
  const storedMcp = isObject(stored?.mcp) ? stored.mcp : null;
  const own = snapshot();
  const data = storedData
    ? { ...Object.fromEntries(Object.entries(storedData).filter(([key]) => !Object.hasOwn(PREFERENCE_RULES, key))) }
    : { ...foreignData };
  for (const key of PREFERENCE_KEYS) {
    if (!storedData || changedKeys.has(key) || !Object.hasOwn(storedData, key)) data[key] = own[key];
    else data[key] = storedData[key];
  }
  if (storedData && changedKeys.has('recentItems')) data.recentItems = mergedRecentItems(storedData.recentItems);
  const mcpFlag = (key, value) =>
    (storedMcp && !changedKeys.has(`mcp.${key}`) && typeof storedMcp[key] === 'boolean' ? storedMcp[key] : value);
  return {
    schema_version: 1,
    data,
    mcp: {
      token: (storedMcp ? storedMcp.token : mcpToken.value) ?? null,
      regenerate_token_each_start: mcpFlag('regenerate_token_each_start', mcpRegenerateTokenEachStart.value),
      allow_non_local_ollama: mcpFlag('allow_non_local_ollama', mcpAllowNonLocalOllama.value),
    },
  };
}

// Builds the document over the file as it is now and hands it to `send`, which answers whether
// it was saved; what was not saved stays changed for the next save.
async function saveChanges(send) {
  let stored = null;
  try {
    stored = await prefsLoad();
  } catch {
    // Without the stored document the page's own values go whole, as they are.
  }
  const document = buildPreferencesDocument(stored);
  const keys = [...changedKeys];
  const removed = [...removedRecentKeys];
  changedKeys.clear();
  removedRecentKeys.clear();
  if (await send(document)) return;
  for (const key of keys) changedKeys.add(key);
  for (const key of removed) removedRecentKeys.add(key);
}

const NOT_SAVED = Symbol('not saved');

function scheduleSave() {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    saveChanges(async (prefs) => (await prefsSaveSafely(prefs,
      { errorTitle: 'Could not save preferences', errorSeverity: 'warn', fallback: NOT_SAVED })) !== NOT_SAVED);
  }, SAVE_DELAY_MS);
}

async function sendQuietly(prefs) {
  try {
    await prefsSave(prefs);
    return true;
  } catch {
    // The caller is about to leave; there is nobody left to tell.
    return false;
  }
}

// Sends the changes at once, replacing a scheduled save, and waits for the answer.
export async function savePreferencesNow() {
  if (saveTimer !== null) {
    clearTimeout(saveTimer);
    saveTimer = null;
  }
  await saveChanges(sendQuietly);
}

// A save still pending when the page unloads is sent without waiting for the answer.
function flushOnUnload() {
  if (saveTimer === null) return;
  clearTimeout(saveTimer);
  saveTimer = null;
  saveChanges(sendQuietly);
}
if (typeof window !== 'undefined') window.addEventListener('beforeunload', flushOnUnload);

// Applies `raw` through the key's setter rule; a rejected value changes and saves nothing.
function setValue(key, raw) {
  const next = PREFERENCE_RULES[key].set(raw, snapshot());
  if (next === undefined) return;
  values[key].value = next;
  changedKeys.add(key);
  if (key === 'bufferSize') reclampThreshold();
  scheduleSave();
}

function reclampThreshold() {
  values.threshold.value = PREFERENCE_RULES.threshold.set(values.threshold.value, snapshot());
  changedKeys.add('threshold');
}

export function applyColorScheme(scheme) {
  if (typeof document === 'undefined') return;
  const root = document.documentElement;
  root.dataset.colorScheme = scheme;
  root.classList.toggle('dark-mode', scheme === 'dark');
}

// Applies a stored preferences document (the answer of `prefs_load`), key by key.
export function loadPreferencesDocument(doc) {
  if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return;
  const data = doc.data;
  if (data && typeof data === 'object' && !Array.isArray(data)) {
    foreignData = Object.fromEntries(Object.entries(data).filter(([key]) => !Object.hasOwn(PREFERENCE_RULES, key)));
    for (const key of PREFERENCE_KEYS) {
      if (!(key in data)) continue;
      const next = PREFERENCE_RULES[key].load(data[key], snapshot());
      if (next !== undefined) values[key].value = next;
    }
  }
  if (doc.mcp !== undefined && doc.mcp !== null && typeof doc.mcp === 'object') {
    mcpToken.value = doc.mcp.token ?? null;
    mcpRegenerateTokenEachStart.value = Boolean(doc.mcp.regenerate_token_each_start);
    mcpAllowNonLocalOllama.value = Boolean(doc.mcp.allow_non_local_ollama);
  }
}

// The bootstrap's default report folder; the bootstrap saves it at once itself.
export function adoptReportDirectory(dir) {
  values.reportDirectory.value = dir;
  changedKeys.add('reportDirectory');
}

export function setPrefsPath(path) {
  prefsPath.value = typeof path === 'string' ? path : '';
}

function changeRecentItems(items) {
  const kept = new Set(items.map(recentItemKey));
  for (const item of values.recentItems.value) if (!kept.has(recentItemKey(item))) removedRecentKeys.add(recentItemKey(item));
  for (const key of kept) removedRecentKeys.delete(key);
  values.recentItems.value = items;
  changedKeys.add('recentItems');
  scheduleSave();
}

function recordRecent(item) {
  const key = recentItemKey(item);
  changeRecentItems([item, ...values.recentItems.value.filter((i) => recentItemKey(i) !== key)]
    .slice(0, MAX_RECENT_ITEMS));
}

const isBlank = (v) => typeof v !== 'string' || v.trim() === '';

const setters = Object.fromEntries(
  PREFERENCE_KEYS.filter((key) => key !== 'recentItems' && key !== 'colorScheme')
    .map((key) => [setterName(key), (v) => setValue(key, v)]),
);

const store = {
  ...Object.fromEntries(PREFERENCE_KEYS.map((key) => [key, readonly(values[key])])),
  mcpRegenerateTokenEachStart: readonly(mcpRegenerateTokenEachStart),
  mcpAllowNonLocalOllama: readonly(mcpAllowNonLocalOllama),
  prefsPath: readonly(prefsPath),
  ...setters,
  setMcpRegenerateTokenEachStart(v) {
    mcpRegenerateTokenEachStart.value = Boolean(v);
    changedKeys.add('mcp.regenerate_token_each_start');
    scheduleSave();
  },
  setMcpAllowNonLocalOllama(v) {
    mcpAllowNonLocalOllama.value = Boolean(v);
    changedKeys.add('mcp.allow_non_local_ollama');
    scheduleSave();
  },
  setColorScheme(scheme) {
    values.colorScheme.value = scheme;
    changedKeys.add('colorScheme');
    applyColorScheme(scheme);
    scheduleSave();
    if (typeof window !== 'undefined') window.dispatchEvent(new Event('qv-theme-change'));
  },
  recordRecentBatch(path, label) {
    if (isBlank(path)) return;
    recordRecent({ kind: 'batch', batchPath: path, label, openedAt: Date.now() });
  },
  recordRecentLogSession(logPath, sessionPath, label) {
    if (isBlank(logPath)) return;
    recordRecent({ kind: 'logSession', logPath, sessionPath: sessionPath || null, label, openedAt: Date.now() });
  },
  removeRecentItem(item) {
    const key = recentItemKey(item);
    changeRecentItems(values.recentItems.value.filter((i) => recentItemKey(i) !== key));
  },
  clearRecentItems() {
    changeRecentItems([]);
  },
  // Command-line values for this launch only: never saved, unless the user sets the value.
  applyCliReportDirectoryOverride(dir) {
    values.reportDirectory.value = String(dir ?? '').trim();
  },
  applyCliSpillOverride(enabled, dir, threshold) {
    if (enabled !== null && enabled !== undefined) values.spillEnabled.value = enabled;
    if (dir !== null && dir !== undefined) values.spillDirectory.value = String(dir).trim();
    if (threshold !== null && threshold !== undefined && threshold > 0) values.spillThreshold.value = threshold;
  },
  getMcpToken() {
    return mcpToken.value;
  },
  async regenerateMcpToken() {
    const token = await mcpRegenerateToken();
    mcpToken.value = token;
    return token;
  },
};

export function usePreferences() {
  return store;
}
