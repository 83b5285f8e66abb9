// Shoots the help's screenshots from the real window: drives a running `quorvane
// -enable_test_mode=<port>` through its test bridge and writes ui/src/help/screenshots/*.png.
// Started by scripts/help-screenshots.sh, which provides the display, the program and a log file.
//   node scripts/help-screenshots.mjs <port> <token> <log file> <output folder>
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [port, token, logFile, outDir] = process.argv.slice(2);
let id = 0;

async function tool(name, args = {}) {
  const response = await fetch(`http://127.0.0.1:${port}/mcp`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: (id += 1), method: 'tools/call', params: { name, arguments: args } }),
  });
  const { result } = await response.json();
  const text = result?.content?.[0]?.text ?? 'null';
  if (result?.isError) throw new Error(`${name}: ${text}`);
  return JSON.parse(text);
}

const evalPage = (script) => tool('eval', { script });
const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });
async function waitFor(script, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await evalPage(script).catch(() => false)) return;
    await sleep(150);
  }
  throw new Error(`timed out waiting for: ${script}`);
}
const control = (name, value) => evalPage(`return window.__quorvaneTest__.controls.invoke(${JSON.stringify(name)}, ${JSON.stringify(value ?? null)}) ?? true;`);

// Outlines the element `selector` picks while the next shot is taken.
const HIGHLIGHT = 'qv-shot-highlight';
const highlight = (selector) => evalPage(`document.querySelectorAll('.${HIGHLIGHT}').forEach((e) => { e.classList.remove('${HIGHLIGHT}'); e.style.outline = ''; });
  ${selector ? `for (const e of ${selector}) { e.classList.add('${HIGHLIGHT}'); e.style.outline = '3px solid #e11d48'; e.style.outlineOffset = '1px'; }` : ''} return true;`);

async function shoot(name, selector) {
  await sleep(400);
  const { png } = await tool('screenshot', selector ? { selector } : {});
  writeFileSync(join(outDir, `help-${name}.png`), Buffer.from(png, 'base64'));
  console.log(`help-${name}.png`);
}

const buttonsTitled = (...titles) => `[...document.querySelectorAll('button')].filter((b) => ${JSON.stringify(titles)}.includes(b.title))`;
const buttonsLabelled = (...labels) => `[...document.querySelectorAll('button')].filter((b) => ${JSON.stringify(labels)}.includes(b.textContent.trim()))`;

await waitFor('return !!window.__quorvaneTest__;', 30000);

// Home screen.
await highlight(buttonsLabelled('Add a session...', 'Open Workspace'));
await shoot('home-open-file');
await highlight(null);

// A session on the generated log.
await evalPage(`const store = window.__quorvaneTest__.fileSession; await store.addWorkspaceRow(${JSON.stringify(logFile)}); return true;`);
await shoot('home-overview');
await shoot('workspace-manager', '.workspace-pane');
await evalPage(`const store = window.__quorvaneTest__.fileSession; window.__quorvaneTest__.controls.invoke('app.selectWorkspaceTab', store.workspaceFiles.value.at(-1).workspaceId); return true;`);
await waitFor("return !!document.querySelector('.log-canvas')?.qvPaintedRows?.[0]?.text;", 30000);

await shoot('filter-hierarchy');
await shoot('status-bar', '.tab-status-bar');
await highlight(buttonsTitled('Save session', 'Load session'));
await shoot('save-filter', '.session-header');
for (const [name, title] of [['variable-table', 'Variable Table'], ['macro-editor', 'Macro Editor'], ['regex-macros', 'Regex Macros'], ['marker-table', 'Marker Table']]) {
  await highlight(buttonsTitled(title));
  await shoot(`icon-${name}`, '.tool-row');
}
await highlight(null);
await shoot('icon-notifications', '.session-header');
await control('app.selectHomeTab');
await evalPage("[...document.querySelectorAll('.nav-button')].find((b) => b.textContent.includes('MCP')).click(); return true;");
await waitFor("return [...document.querySelectorAll('.p-dialog-title')].some((e) => e.textContent.trim() === 'Preferences');");
await shoot('preferences-mcp', '.p-dialog');
await control('preferences.close');
