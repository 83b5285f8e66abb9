// Shoots the help's screenshots from the real window: drives a running `quorvane
// -enable_test_mode=<port>` through its test bridge and writes ui/src/help/screenshots/*.png.
// Started by scripts/help-screenshots.sh, which provides the display, the program and a work folder.
//   node scripts/help-screenshots.mjs <port> <token> <work folder> <output folder>
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { demoLog, demoSession, reportTemplate } from './help-screenshots-data.mjs';

const [port, token, workDir, outDir] = process.argv.slice(2);
let rpcId = 0;

async function tool(name, args = {}) {
  const response = await fetch(`http://127.0.0.1:${port}/mcp`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: (rpcId += 1), method: 'tools/call', params: { name, arguments: args } }),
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
    await sleep(100);
  }
  throw new Error(`timed out waiting for: ${script}`);
}
const js = (value) => JSON.stringify(value);
const control = (name, value) => evalPage(`return (await window.__quorvaneTest__.controls.invoke(${js(name)}, ${js(value ?? null)})) ?? true;`);
const core = (command, args) => evalPage(`return window.__quorvaneTest__.invoke(${js(command)}, ${js(args)});`);

// Page-side helpers, defined once: `qvShot.*` in every later script.
await waitFor('return !!window.__quorvaneTest__;', 30000);
await evalPage(`window.qvShot = {
  all: (selector) => [...document.querySelectorAll(selector)],
  byText: (selector, text) => qvShot.all(selector).find((e) => e.textContent.trim() === text),
  click: (selector, text) => { const e = text === undefined ? document.querySelector(selector) : qvShot.byText(selector, text);
    if (!e) throw new Error('nothing to click: ' + selector + ' ' + (text ?? '')); e.click(); return true; },
  // Outlines elements while the next shot is taken.
  highlight: (elements, inset = false) => { qvShot.all('.qv-shot-highlight').forEach((e) => { e.classList.remove('qv-shot-highlight'); e.style.outline = ''; });
    for (const e of elements) { e.classList.add('qv-shot-highlight'); e.style.outline = '3px solid #e11d48'; e.style.outlineOffset = inset ? '-3px' : '1px'; } return true; },
  // A transparent frame over the union of the elements' boxes (plus a margin), for shots of several elements.
  frame: (elements, margin = 6, maxHeight = Infinity) => { document.getElementById('qv-shot-frame')?.remove();
    const boxes = elements.filter(Boolean).map((e) => e.getBoundingClientRect());
    if (boxes.length === 0) throw new Error('nothing to frame');
    const left = Math.max(0, Math.min(...boxes.map((b) => b.left)) - margin), top = Math.max(0, Math.min(...boxes.map((b) => b.top)) - margin);
    const right = Math.min(innerWidth, Math.max(...boxes.map((b) => b.right)) + margin), bottom = Math.min(innerHeight, top + maxHeight, Math.max(...boxes.map((b) => b.bottom)) + margin);
    const f = document.createElement('div'); f.id = 'qv-shot-frame';
    Object.assign(f.style, { position: 'fixed', left: left + 'px', top: top + 'px', width: (right - left) + 'px', height: (bottom - top) + 'px', pointerEvents: 'none' });
    document.body.append(f); return true; },
  closeToasts: () => { qvShot.all('.p-toast-close-button, .tab-toast button').forEach((b) => b.click()); return true; },
  contextMenu: (element) => { const r = element.getBoundingClientRect();
    element.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + Math.min(60, r.width / 2), clientY: r.top + r.height / 2 })); return true; },
  expandTree: async () => { for (let pass = 0; pass < 4; pass += 1) {
    const closed = qvShot.all('.regex-tree .p-tree-node[aria-expanded="false"] > .p-tree-node-content .p-tree-node-toggle-button');
    if (closed.length === 0) return true; closed.forEach((b) => b.click()); await new Promise((r) => setTimeout(r, 150)); } return true; },
  expandMapping: async () => { for (let pass = 0; pass < 4; pass += 1) {
    const closed = qvShot.all('.mapping-tree .p-tree-node[aria-expanded="false"] > .p-tree-node-content .p-tree-node-toggle-button');
    if (closed.length === 0) return true; closed.forEach((b) => b.click()); await new Promise((r) => setTimeout(r, 150)); } return true; },
  mappingRow: (label) => qvShot.all('.mapping-row').find((r) => r.querySelector('.mapping-label')?.textContent.trim().startsWith(label)),
  // A click on the sort button of a table column header, drawn on the canvas.
  sortTable: (header) => { const canvas = document.querySelector('.table-canvas-overlay'); const r = canvas.getBoundingClientRect();
    const column = canvas.qvHeaders.find((h) => h.header === header);
    canvas.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, clientX: r.left + column.right - 34, clientY: r.top + 12 })); return true; },
  // The share of the window that the left column (tree and editor) takes, as a drag of the splitter would set it.
  leftWidth: (percent) => { const [left, right] = qvShot.all('.tab-splitter > .p-splitterpanel');
    left.style.flexBasis = 'calc(' + percent + '% - 4px)'; right.style.flexBasis = 'calc(' + (100 - percent) + '% - 4px)'; return true; },
  type: (element, text) => { element.value = text; element.dispatchEvent(new Event('input', { bubbles: true })); return true; },
};
return true;`);

// The page's errors are read at the end of every road of the walk, so that each is named with the
// road it came from.
let errorsSeen = 0;
let currentRoad = 'Start-up';
async function road(name) {
  const errors = await tool('errors');
  for (const error of errors.slice(errorsSeen)) console.error(`the page reported an error on the road "${currentRoad}":`, error);
  if (errors.length > errorsSeen) process.exitCode = 1;
  errorsSeen = errors.length;
  currentRoad = name;
}

const tidy = () => evalPage("qvShot.closeToasts(); document.getElementById('qv-shot-frame')?.remove(); return qvShot.highlight([]);");

// Shoots the window, or the element `selector` names; the frame of `qvShot.frame` is '#qv-shot-frame'.
async function shoot(name, selector) {
  await evalPage('return qvShot.closeToasts();');
  await sleep(450);
  // A dialog still fading in would show the window through it.
  await waitFor("return document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity);");
  const { png } = await tool('screenshot', selector ? { selector } : {});
  writeFileSync(join(outDir, `help-${name}.png`), Buffer.from(png, 'base64'));
  console.log(`help-${name}.png`);
}
async function shootFrame(name, elementsScript, margin = 6, maxHeight = null) {
  await evalPage(`return qvShot.frame(${elementsScript}, ${margin}, ${maxHeight ?? 'Infinity'});`);
  await shoot(name, '#qv-shot-frame');
  await evalPage("document.getElementById('qv-shot-frame')?.remove(); return true;");
}

const buttonsTitled = (...titles) => `qvShot.all('button').filter((b) => ${js(titles)}.includes(b.title))`;
const buttonsLabelled = (...labels) => `qvShot.all('button').filter((b) => ${js(labels)}.includes(b.textContent.trim()))`;
const closeMenus = () => evalPage("document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); document.body.click(); return true;");
const highlight = (elementsScript, inset = false) => evalPage(`return qvShot.highlight(${elementsScript}, ${inset});`);

// ---- Home screen
await road('Home screen');

await highlight(buttonsLabelled('Add a session...', 'Open Workspace'));
await shoot('home-open-file');
await highlight('[]');

const logPath = join(workDir, 'device.log');
const sessionPath = join(workDir, 'device.qvfilter');
writeFileSync(logPath, demoLog());
writeFileSync(sessionPath, `${JSON.stringify(demoSession(), null, 2)}\n`);
const sessionId = await evalPage(`const store = window.__quorvaneTest__.fileSession; await store.addWorkspaceRow(${js(logPath)});
  return store.workspaceFiles.value.at(-1).sessionId;`);
await shoot('home-overview');
await shoot('workspace-manager', '.workspace-pane');
await control('app.selectWorkspaceTab', await evalPage('return window.__quorvaneTest__.fileSession.workspaceFiles.value.at(-1).workspaceId;'));
await waitFor("return !!document.querySelector('.log-canvas')?.qvPaintedRows?.[0]?.text;", 30000);

// ---- The analysis tab before the run: its header, tools bar and status bar
await road('The analysis tab before the run');

await shoot('status-bar', '.tab-status-bar');
await highlight(buttonsTitled('Save session', 'Load session'));
await shoot('save-filter', '.session-header');
for (const [name, title] of [['variable-table', 'Variable Table'], ['macro-editor', 'Macro Editor'], ['regex-macros', 'Regex Macros'], ['marker-table', 'Marker Table']]) {
  await highlight(buttonsTitled(title));
  await shoot(`icon-${name}`, '.tool-row');
}
await highlight('[]');

// ---- The demo analysis, loaded and run
await road('The demo analysis, loaded and run');

await core('ra_load', { sessionId, filePath: sessionPath });
await waitFor("return !!document.querySelector('.tree-row[data-node-id=\"node_8\"]');");
await control('analysis.selectNode', 'root');
await control('analysis.runSelected');
await waitFor("return qvShot.all('.tab-toast strong, .p-toast-summary').some((s) => s.textContent === 'Regex run completed');", 30000);
await waitFor("return !document.querySelector('.p-dialog-mask');");
await evalPage('return qvShot.expandTree();');
await shoot('icon-notifications', '.session-header');

async function select(nodeId, readyScript) {
  await control('analysis.selectNode', nodeId);
  if (readyScript) await waitFor(readyScript, 15000);
  await sleep(300);
}
const tablePainted = "return document.querySelector('.table-canvas-overlay')?.qvPaintedRows?.length > 0;";

await select('node_1', tablePainted);
await shoot('tree-panel', '.tree-section');
await highlight("[document.querySelector('.tree-section')]", true);
await shoot('filter-hierarchy');
await highlight('[]');
await shoot('table-view', '.right-content');
await evalPage("return qvShot.contextMenu(document.querySelector('.tree-row[data-node-id=\"node_2\"]'));");
await waitFor("return !!document.querySelector('.p-contextmenu');");
await shoot('tree-menu', '.p-contextmenu');
await closeMenus();
await shootFrame('color-results', "[document.querySelector('.right-content')]", 0, 330);

// ---- Transformation actions of the register writes
await road('Transformation actions of the register writes');

// While an editor is shot the left column is wider and holds the editor alone; the tree comes
// back at the usual width.
const layout = async (treeShown, leftPercent) => {
  const expanded = await evalPage("return !!document.querySelector('button[title=\"Collapse filter hierarchy\"]');");
  if (expanded !== treeShown) await evalPage(`return qvShot.click('button[title="${expanded ? 'Collapse' : 'Expand'} filter hierarchy"]');`);
  await sleep(300);
  await evalPage(`return qvShot.leftWidth(${leftPercent});`);
};
await layout(false, 36);
await evalPage('return qvShot.expandMapping();');
await shoot('actions-panel', '.mapping-panel');
await shootFrame('ifelse-branches', "[qvShot.mappingRow('If/Else'), ...qvShot.all('.mapping-row.row-branch'), qvShot.mappingRow('B-Color')]");

const openAddMenu = (label) => evalPage(`qvShot.mappingRow(${js(label)}).querySelector('button[title="Add action"]').click(); return true;`);
const openSubmenu = (label) => evalPage(`const item = qvShot.all('.p-tieredmenu-item').find((e) => e.querySelector('.p-tieredmenu-item-label')?.textContent.trim() === ${js(label)});
  const content = item.querySelector('.p-tieredmenu-item-content'); content.dispatchEvent(new MouseEvent('mouseenter', { bubbles: true })); content.click(); return true;`);
await openAddMenu('$1');
await waitFor("return !!document.querySelector('.p-tieredmenu');");
await shoot('actions-menu', '.p-tieredmenu');
await openSubmenu('Convert');
await waitFor("return document.querySelectorAll('.p-tieredmenu-submenu').length > 0;");
await shootFrame('actions-submenu', "qvShot.all('.p-tieredmenu-root-list, .p-tieredmenu-submenu')");
await closeMenus();
await openAddMenu('$1');
await waitFor("return !!document.querySelector('.p-tieredmenu');");
await openSubmenu('Macro');
await waitFor("return qvShot.all('.p-tieredmenu-item-label').some((e) => e.textContent.trim() === 'tidyHex');");
await shootFrame('actions-macro', "qvShot.all('.p-tieredmenu-root-list, .p-tieredmenu-submenu')");
await closeMenus();

const editAction = async (label) => {
  await evalPage(`qvShot.mappingRow(${js(label)}).querySelector('button[title="Edit action"]').click(); return true;`);
  await waitFor("return !!document.querySelector('.action-editor');");
};
const shootActionEditor = async (label, name) => {
  await editAction(label);
  await shoot(name, '.action-editor');
  await evalPage("return qvShot.click('.action-editor button', 'Cancel');");
  await waitFor("return !document.querySelector('.action-editor');");
};
await shootActionEditor('F-Color', 'action-color');
await shootActionEditor('If/Else', 'ifelse-editor');

// Sorted by value, highest first.
await layout(true, 25);
for (let i = 0; i < 2; i += 1) {
  await evalPage("return qvShot.sortTable('Value');");
  await sleep(300);
}
await shoot('ifelse-results', '.right-content');

// ---- Constraints, several patterns, variables
await road('Constraints, several patterns, variables');

await layout(false, 40);
await select('node_5', "return document.querySelectorAll('.node-editor .block').length === 3;");
await shoot('range-window', '.editor-section');
const block = (n) => `[document.querySelectorAll('.node-editor .block')[${n}]]`;
await shootFrame('constraint-range', block(0), 3);
await shootFrame('constraint-window', block(1), 3);
await shootFrame('constraint-context', block(2), 3);

await select('node_7', "return document.querySelector('input.pattern-field')?.value.startsWith('reg_write');");
await shootFrame('multi-expr', "qvShot.all('.node-editor .row').filter((r) => r.querySelector('input.mono'))");
await highlight("qvShot.all('.node-editor button').filter((b) => b.querySelector('.pi-wrench'))");
await shootFrame('pattern-tools', "qvShot.all('.node-editor .row').filter((r) => r.querySelector('input.mono'))");
await highlight('[]');
await evalPage('return qvShot.expandMapping();');
await shoot('multi-expr-actions', '.mapping-panel');

await select('node_8', "return document.querySelector('input.pattern-field')?.value.startsWith('===');");
await evalPage('return qvShot.expandMapping();');
await shootActionEditor('GlobalVar', 'variable-set');
await layout(true, 25);
await shoot('variable-usage');

// ---- Pattern tools: the menu and the designers
await road('Pattern tools');

await select('node_2', tablePainted);
await shoot('table-actual', '.right-content');
await layout(false, 40);
await shoot('named-captures', '.editor-section');
await shoot('table-setup', '.table-definition');
await evalPage("return qvShot.click('.table-definition button', 'Open Table Designer');");
await waitFor("return qvShot.all('.p-dialog-title').some((e) => e.textContent.trim() === 'Table Designer');");
await shoot('table-designer', '.p-dialog');
await evalPage("return qvShot.click('.p-dialog .p-dialog-close-button');");
await waitFor("return !document.querySelector('.p-dialog');");
await evalPage("return qvShot.click('.node-editor button[title^=\"Pattern tools\"]');");
await waitFor("return !!document.querySelector('.p-tieredmenu');");
await openSubmenu('Insert Regex Macro');
await waitFor("return document.querySelectorAll('.p-tieredmenu-submenu').length > 0;");
await shootFrame('pattern-menu', "qvShot.all('.p-tieredmenu-root-list, .p-tieredmenu-submenu')");
await evalPage("return qvShot.click('.p-tieredmenu-item-content', 'Regex Designer...');");
await waitFor("return qvShot.all('.p-dialog-title').some((e) => e.textContent.includes('Regex Designer'));");
const sampleLines = demoLog().split('\n').filter((l) => l.includes(' txn ')).slice(0, 4).join('\n');
await evalPage(`return qvShot.type(document.querySelector('.p-dialog textarea'), ${js(sampleLines)});`);
await shoot('regex-designer', '.p-dialog');
await evalPage("return qvShot.click('.p-dialog button', 'Cancel');");
await waitFor("return !document.querySelector('.p-dialog');");
await evalPage("return qvShot.click('.node-editor button[title^=\"Replacement tools\"]');");
await waitFor("return qvShot.all('.p-dialog-title').some((e) => e.textContent.includes('Replacement Designer'));");
await evalPage(`const [pattern, replacement] = qvShot.all('.p-dialog input'); qvShot.type(replacement, '$type #$id took $ms ms');
  return qvShot.type(document.querySelector('.p-dialog textarea'), ${js(sampleLines)});`);
await shoot('replacement-designer', '.p-dialog');
await evalPage("return qvShot.click('.p-dialog button', 'Cancel');");
await waitFor("return !document.querySelector('.p-dialog');");
await layout(true, 25);

// ---- Results menu and markers
await road('Results menu and markers');

const tableMenu = () => evalPage(`const canvas = document.querySelector('.table-canvas-overlay'); const r = canvas.getBoundingClientRect();
  canvas.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: r.left + 120, clientY: r.top + 90 })); return true;`);
await tableMenu();
await waitFor("return !!document.querySelector('.p-contextmenu');");
await shoot('results-menu', '.p-contextmenu');
await highlight("[qvShot.all('.p-contextmenu-item-content').find((e) => e.textContent.trim() === 'Add Marker')]", true);
await shoot('marker-set', '.p-contextmenu');
await highlight('[]');
await closeMenus();
for (const [line, description] of [[2, 'First slow read'], [7, 'Flush after the write burst'], [11, 'Latency peak']]) {
  await core('ra_add_marker', { sessionId, nodeId: 'node_2', lineIndex: line, description });
}

// ---- Charts
await road('Charts');

await select('node_4', "return !!document.querySelector('.right-content .js-plotly-plot, .right-content svg.main-svg');");
await shoot('chart-view', '.right-content');
await select('node_6', "return !!document.querySelector('.right-content .js-plotly-plot, .right-content svg.main-svg');");
await shoot('chart-bar', '.right-content');
await layout(false, 32);
await shoot('chart-setup', '.editor-section');
await layout(true, 25);

// ---- Session dialogs
await road('Session dialogs');

// Each opened from its button of the tools bar, shot with what it lists, and closed.
for (const [name, title] of [['variable-table', 'Variable Table'], ['macro-editor', 'Macro Editor'], ['regex-macros', 'Regex Macros'], ['marker-table', 'Marker Table']]) {
  await evalPage(`return qvShot.click('button[title="${title}"]');`);
  await waitFor(`return qvShot.all('.p-dialog-title').some((e) => e.textContent.trim() === ${js(title)});`);
  // The macro editor shows the actions of the macro chosen in its list.
  await evalPage("qvShot.all('.p-dialog li, .p-dialog .p-listbox-option').find((e) => e.textContent.trim() === 'tidyHex')?.click(); return true;");
  await shoot(name, '.p-dialog');
  await evalPage("return qvShot.click('.p-dialog .p-dialog-close-button');");
  await waitFor("return !document.querySelector('.p-dialog');");
}

// ---- A report over the results: its template, the marker dialog and the generated page
await road('A report over the results');

await evalPage("return qvShot.contextMenu(document.querySelector('.tree-row[data-node-id=\"root\"]'));");
await waitFor("return !!qvShot.byText('.p-contextmenu-item-content', 'Add report');");
await evalPage("return qvShot.click('.p-contextmenu-item-content', 'Add report');");
await waitFor(`return (await window.__quorvaneTest__.invoke('ra_get_tree', { sessionId: ${js(sessionId)} })).some((n) => n.nodeKind === 'report');`);
const report = (await core('ra_get_tree', { sessionId })).find((n) => n.nodeKind === 'report');
const [templateId, generatedId] = report.children;
const markerId = (await core('ra_get_markers', { sessionId }))[0].id;
await core('ra_set_template_doc', { sessionId, nodeId: templateId, doc: JSON.stringify(reportTemplate(markerId)) });
await evalPage('return qvShot.expandTree();');
await select(templateId, "return document.querySelector('.template-content')?.textContent.includes('report:graph');");
await evalPage("return qvShot.click('.template-apply');");
await shoot('report-editor', '.right-content');
await shoot('report-marker', '.template-content');
await evalPage("return qvShot.click('.template-insert');");
await openSubmenu('Report tags');
await evalPage("return qvShot.click('.p-tieredmenu-item-content', 'Marker…');");
await waitFor("return !!document.querySelector('.p-dialog .p-select');");
await evalPage("return qvShot.click('.p-dialog .p-select');");
await waitFor("return document.querySelectorAll('.p-select-option').length > 0;");
await evalPage("document.querySelector('.p-select-option').dispatchEvent(new MouseEvent('mousedown', { bubbles: true })); return true;");
await shoot('report-insert-marker', '.p-dialog');
await evalPage("return qvShot.click('.p-dialog button', 'Cancel');");
await waitFor("return !document.querySelector('.p-dialog');");
await select(generatedId, "return document.querySelector('.generated-report-panel button.regenerate')?.disabled === false;");
await control('reports.setFormat', 'html');
await waitFor("return !!document.querySelector('iframe.html-preview')?.contentDocument?.querySelector('.report-graph img');", 30000);
await shoot('report-generated', '.right-content');

// ---- Preferences
await road('Preferences');

await control('app.preferences', 'presentation');
await waitFor("return qvShot.all('.p-dialog-title').some((e) => e.textContent.trim() === 'Preferences');");
await shoot('preferences', '.p-dialog');
await control('preferences.close');
await control('app.selectHomeTab');
await control('app.preferences', 'mcp');
await waitFor("return qvShot.all('.p-dialog-title').some((e) => e.textContent.trim() === 'Preferences');");
await shoot('preferences-mcp', '.p-dialog');
await control('preferences.close');

await road('End');
