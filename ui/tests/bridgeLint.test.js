// The lint rule that keeps every command name in the bridge modules, run on planted calls.
import { describe, it, expect } from 'vitest';
import { ESLint } from 'eslint';
import { fileURLToPath } from 'node:url';

const eslint = new ESLint({ cwd: fileURLToPath(new URL('..', import.meta.url)) });

async function ruleHits(code, filePath) {
  const [result] = await eslint.lintText(code, { filePath });
  return result.messages.filter((m) => m.ruleId === 'no-restricted-syntax').map((m) => m.message);
}

const IMPORTS = "import { invoke, safeInvoke } from '../bridge/invoke.js';\nimport { hostInvoke } from '../bridge/host.js';\n";

describe('the bridge rule', () => {
  it.each([
    ["invoke('ra_get_tree', {});"],
    ["safeInvoke('x');"],
    ["hostInvoke('app.version');"],
  ])('refuses %s outside the bridge', async (call) => {
    expect(await ruleHits(`${IMPORTS}export const f = () => ${call}`, 'src/layout/planted.js'))
      .toEqual(['Call the core through a named function of a module in src/bridge/.']);
  });

  it('lets the bridge modules name their commands', async () => {
    expect(await ruleHits(`${IMPORTS}export const f = () => safeInvoke('x');`, 'src/bridge/planted.js')).toEqual([]);
  });
});
