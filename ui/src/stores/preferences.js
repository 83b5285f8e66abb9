// The one store of user settings. Module-level state: every caller sees the same values. Each
// change is clamped by its rule and the whole document is saved 150 ms after the last change.
import { ref, readonly } from 'vue';
import { invoke, safeInvoke } from '../bridge/invoke.js';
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

function initialValue(key) {
  const d = PREFERENCE_RULES[key].default;
  return Array.isArray(d) ? [...d] : d;
}

// Plain values of every key, for the rules that depend on another key.
function snapshot() {
  return Object.fromEntries(PREFERENCE_KEYS.map((key) => [key, values[key].value]));
}

export function buildPreferencesDocument() {
  return {
    schema_version: 1,
    data: { ...foreignData, ...snapshot() },
    mcp: {
      token: mcpToken.value ?? null,
      regenerate_token_each_start: mcpRegenerateTokenEachStart.value,
      allow_non_local_ollama: mcpAllowNonLocalOllama.value,
    },
  };
}

function scheduleSave() {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    safeInvoke('prefs_save', { prefs: buildPreferencesDocument() },
      { errorTitle: 'Could not save preferences', errorSeverity: 'warn' });
  }, SAVE_DELAY_MS);
}

// Sends the document at once, replacing a scheduled save, and waits for the answer.
export async function savePreferencesNow() {
  if (saveTimer !== null) {
    clearTimeout(saveTimer);
    saveTimer = null;
  }
  try {
    await invoke('prefs_save', { prefs: buildPreferencesDocument() });
  } catch {
    // The caller is about to leave; there is nobody left to tell.
  }
}

// A save still pending when the page unloads is sent without waiting for the answer.
function flushOnUnload() {
  if (saveTimer === null) return;
  clearTimeout(saveTimer);
  saveTimer = null;
  invoke('prefs_save', { prefs: buildPreferencesDocument() }).catch(() => {});
}
if (typeof window !== 'undefined') window.addEventListener('beforeunload', flushOnUnload);

// Applies `raw` through the key's setter rule; a rejected value changes and saves nothing.
function setValue(key, raw) {
  const next = PREFERENCE_RULES[key].set(raw, snapshot());
  if (next === undefined) return;
  values[key].value = next;
  if (key === 'bufferSize') reclampThreshold();
  scheduleSave();
}

function reclampThreshold() {
  values.threshold.value = PREFERENCE_RULES.threshold.set(values.threshold.value, snapshot());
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
}

export function setPrefsPath(path) {
  prefsPath.value = typeof path === 'string' ? path : '';
}

function recordRecent(item) {
  const key = recentItemKey(item);
  values.recentItems.value = [item, ...values.recentItems.value.filter((i) => recentItemKey(i) !== key)]
    .slice(0, MAX_RECENT_ITEMS);
  scheduleSave();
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
    scheduleSave();
  },
  setMcpAllowNonLocalOllama(v) {
    mcpAllowNonLocalOllama.value = Boolean(v);
    scheduleSave();
  },
  setColorScheme(scheme) {
    values.colorScheme.value = scheme;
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
    values.recentItems.value = values.recentItems.value.filter((i) => recentItemKey(i) !== key);
    scheduleSave();
  },
  clearRecentItems() {
    values.recentItems.value = [];
    scheduleSave();
  },
  // Command-line values for this launch only: they are not saved by themselves.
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
    const token = await invoke('mcp_regenerate_token');
    mcpToken.value = token;
    return token;
  },
};

export function usePreferences() {
  return store;
}
