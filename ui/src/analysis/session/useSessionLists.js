// What a session holds besides its tree that the tab's menus and editors read: the names of its
// action macros and its regular-expression macros (name to pattern).
import { ref } from 'vue';
import * as ra from '../../bridge/analysisCommands.js';

// ctx: sessionId(), reloadMarkers() (the session's markers, reloaded with the lists).
export function useSessionLists(ctx) {
  const macroNames = ref([]);
  const regexMacros = ref({});

  // Answers the macros' names.
  async function reloadRegexMacros() {
    regexMacros.value = (await ra.raGetRegexMacros(ctx.sessionId()).catch(() => ({}))) ?? {};
    return Object.keys(regexMacros.value);
  }

  async function reloadMacroNames() {
    macroNames.value = (await ra.raGetMacroNames(ctx.sessionId()).catch(() => [])) ?? [];
  }

  // What a loaded session file brings besides its tree.
  async function reloadAll() {
    await ctx.reloadMarkers();
    await reloadMacroNames();
    await reloadRegexMacros();
  }

  return { macroNames, regexMacros, reloadRegexMacros, reloadMacroNames, reloadAll };
}
