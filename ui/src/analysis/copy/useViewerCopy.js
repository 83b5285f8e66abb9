// The copy and save entries of the viewer context menu, for the file (root), text results and
// table results. Whole result sets are rendered by the core; single lines, file lines and text
// selections are built here.
import * as ra from '../../bridge/analysisCommands.js';
import { getFileRangeText, getLinesWithMeta, writeTextFile } from '../../bridge/fileCommands.js';
import { saveDialog } from '../../bridge/dialogs.js';
import { errorText } from '../../bridge/invoke.js';
import { tableCsv, tablePlainText } from '../table/tableDefinition.js';
import { copyHtml, copyPlainText } from './clipboard.js';
import { firstTable, htmlDocument, lineSpans, singleLinePre, sliceDecorations, wrappedLinesPre } from './htmlPieces.js';

export const FILE_HTML_CHUNK = 1000;
export const RESULT_HTML_PAGE = 1500;

// The chosen path, with `.ext` appended unless it already ends so in any letter case.
export function withExtension(path, ext) {
  return path.toLowerCase().endsWith(`.${ext}`) ? path : `${path}.${ext}`;
}

// The row line of a one-row plain table (header, rule, row); never the header or the rule.
export const plainTableRowLine = (plain) => String(plain ?? '').split('\n')[2] ?? '';

// Entries in the order of each kind of view. `act` holds one function per entry.
export function viewerMenuModel(kind, act) {
  const item = (label, icon, command) => ({ label, icon, command });
  const sep = { separator: true };
  const open = item('Open line in viewer', 'pi pi-external-link', act.openLine);
  const marker = item('Add Marker', 'pi pi-bookmark', act.addMarker);
  const copy = item('Copy', 'pi pi-copy', act.copy);
  const copyLine = item('Copy Line', 'pi pi-align-left', act.copyLine);
  const copyAll = item('Copy All', 'pi pi-clone', act.copyAll);
  const lineHtml = item('Copy Line as HTML', 'pi pi-code', act.copyLineHtml);
  const allHtml = item('Copy All as HTML', 'pi pi-code', act.copyAllHtml);
  const selectedHtml = item('Copy Selected as HTML', 'pi pi-code', act.copySelectedHtml);
  const saveSelected = item('Save Selected as HTML', 'pi pi-save', act.saveSelectedHtml);
  const saveHtml = item('Save as HTML', 'pi pi-save', act.saveHtml);
  if (kind === 'table') {
    return [open, marker, sep, copy, selectedHtml, copyLine, copyAll, sep, lineHtml, allHtml,
      item('Copy as CSV', 'pi pi-file', act.copyCsv), item('Save as CSV', 'pi pi-save', act.saveCsv), sep, saveSelected, saveHtml];
  }
  if (kind === 'text') {
    return [open, sep, marker, sep, copy, copyLine, copyAll, sep, lineHtml, allHtml, selectedHtml, saveSelected, sep, saveHtml];
  }
  return [marker, sep, copy, copyLine, copyAll, sep, lineHtml, allHtml];
}

// ctx: kind() 'root' | 'text' | 'table'; sessionId(); nodeId(); file() (metadata); resultCount();
// position() the menu's {line, char} or {row, col}; canvas() the text canvas; table() the table
// source {viewer, columns, subRowMode, rows}; notify.
export function useViewerCopy(ctx) {
  const sid = () => ctx.sessionId();
  const nid = () => ctx.nodeId();
  const table = () => ctx.table();
  const exportOf = (format, columns, rows) => ra.raExportResults(sid(), nid(), format, columns, rows);

  const guarded = (failure, action) => async () => {
    try {
      await action();
    } catch (e) {
      ctx.notify('warn', failure, errorText(e));
    }
  };

  function contextLine() {
    const total = ctx.kind() === 'root' ? ctx.file().lineCount : ctx.resultCount();
    const line = ctx.position()?.line ?? ctx.position()?.row ?? 0;
    return Math.max(0, Math.min(line, total - 1));
  }

  function tableRow() {
    const primary = table().viewer?.getPrimaryRowIndex?.();
    return primary ?? ctx.position()?.row ?? ctx.position()?.line ?? 0;
  }

  // {text, decorations} of the context line: a file line, or a result row's display text.
  async function decoratedLine() {
    const line = contextLine();
    if (ctx.kind() === 'root') {
      const [meta] = (await getLinesWithMeta(ctx.file().fileId, line, line + 1)) ?? [];
      return { text: meta?.text ?? '', decorations: meta?.decorations ?? [] };
    }
    const [row] = (await ra.raGetResults(sid(), nid(), line, 1)) ?? [];
    return { text: row?.displayText ?? '', decorations: row?.decorations ?? [] };
  }

  async function tableRowLine(row) {
    return plainTableRowLine((await exportOf('table_plain', table().columns, [row])).plain);
  }

  async function tableAllText(format) {
    const t = table();
    if (t.subRowMode) return format === 'table_csv' ? tableCsv(t.columns, t.rows) : tablePlainText(t.columns, t.rows);
    return (await exportOf(format, t.columns, [])).plain;
  }

  // Rows lo..hi of the results, read in pages, each mapped by `piece(row, index)`.
  async function resultRows(lo, hi, piece, page = RESULT_HTML_PAGE) {
    const out = [];
    for (let offset = lo; offset <= hi; offset += page) {
      const rows = (await ra.raGetResults(sid(), nid(), offset, Math.min(page, hi - offset + 1))) ?? [];
      rows.forEach((row, i) => out.push(piece(row, offset + i)));
      if (rows.length === 0) break;
    }
    return out;
  }

  // {html, plain} of the selection, or null after the warning that there is none.
  async function selectionDocument() {
    if (ctx.kind() === 'table') {
      const bounds = table().viewer?.getSelectionBounds?.();
      if (!bounds) {
        ctx.notify('warn', 'No table selection', 'Select table cells first.');
        return null;
      }
      const { columns } = table();
      const last = columns.length - 1;
      const from = Math.max(0, Math.min(bounds.colStart, last));
      const to = Math.max(from, Math.min(bounds.colEnd, last));
      const rows = Array.from({ length: bounds.rowEnd - bounds.rowStart + 1 }, (_, i) => bounds.rowStart + i);
      const answer = await exportOf('table_html', columns.slice(from, to + 1), rows);
      return { html: htmlDocument('Selected Table', answer.html), plain: answer.plain };
    }
    const range = ctx.canvas()?.getSelectionRange?.();
    if (!range) {
      ctx.notify('warn', 'No text selection', 'Select text in the results view first.');
      return null;
    }
    const { start, end } = range;
    const parts = await resultRows(start.line, end.line, (row, line) => {
      const text = row?.displayText ?? '';
      const from = line === start.line ? start.char : 0;
      const to = line === end.line ? end.char : text.length;
      return { text: text.slice(from, to), decorations: sliceDecorations(row?.decorations, from, to) };
    });
    return {
      html: htmlDocument('Selected Text Results', wrappedLinesPre(parts.map((p) => lineSpans(p.text, p.decorations)))),
      plain: parts.map((p) => p.text).join('\n'),
    };
  }

  // The chosen path of a save dialog, with its extension; null when the dialog was cancelled.
  async function chosenPath({ title, defaultPath, filter, ext }) {
    const chosen = await saveDialog({ title, defaultPath, filters: [{ name: filter, extensions: [ext] }] });
    return chosen ? withExtension(String(chosen), ext) : null;
  }

  async function saveAs(dialog, content) {
    const path = await chosenPath(dialog);
    if (path) await writeTextFile(path, content);
  }

  // Whole result sets are written by the core straight into the chosen file, as it reads the
  // rows: the text of a million rows never crosses into the page.
  async function saveResults(dialog, format, columns) {
    const path = await chosenPath(dialog);
    if (path) await ra.raSaveResults(sid(), nid(), format, columns, path);
  }

  // Whether the table's CSV is empty: only a header line that is empty, with no row under it.
  async function tableCsvEmpty(columns) {
    if (columns.map((c) => c.header).join(',') !== '') return false;
    return (await exportOf('table_csv', columns, [0])).plain === '';
  }

  async function fileHtml() {
    const { fileId, lineCount } = ctx.file();
    const lines = [];
    const texts = [];
    for (let start = 0; start < lineCount; start += FILE_HTML_CHUNK) {
      for (const line of (await getLinesWithMeta(fileId, start, Math.min(lineCount, start + FILE_HTML_CHUNK))) ?? []) {
        lines.push(lineSpans(line.text, line.decorations));
        texts.push(line.text);
      }
    }
    return { html: htmlDocument('Results', wrappedLinesPre(lines)), plain: texts.join('\n') };
  }

  const act = {
    copy: guarded('Copy failed', async () => {
      if (ctx.kind() === 'table') await copyPlainText(table().viewer?.getSelectedText?.() ?? '');
      else await ctx.canvas()?.copySelection?.();
    }),
    copyLine: guarded('Copy failed', async () => {
      await copyPlainText(ctx.kind() === 'table' ? await tableRowLine(tableRow()) : (await decoratedLine()).text);
    }),
    copyLineHtml: guarded('Copy HTML failed', async () => {
      if (ctx.kind() === 'table') {
        const row = tableRow();
        const answer = await exportOf('table_html', table().columns, [row]);
        await copyHtml(htmlDocument('Table Row', firstTable(answer.html)), await tableRowLine(row));
        return;
      }
      const { text, decorations } = await decoratedLine();
      await copyHtml(htmlDocument('Line', singleLinePre(text, decorations)), text);
    }),
    copyAll: guarded('Copy all failed', async () => {
      if (ctx.kind() === 'root') await copyPlainText(await getFileRangeText(ctx.file().fileId, 0, ctx.file().lineCount));
      else if (ctx.kind() === 'text') await copyPlainText((await exportOf('plain', [], [])).plain);
      else await copyPlainText(await tableAllText('table_plain'));
    }),
    copyAllHtml: guarded('Copy all HTML failed', async () => {
      const answer = ctx.kind() === 'root' ? await fileHtml()
        : await exportOf(ctx.kind() === 'table' ? 'table_html' : 'html', ctx.kind() === 'table' ? table().columns : [], []);
      await copyHtml(answer.html, answer.plain);
    }),
    copySelectedHtml: guarded('Copy selected HTML failed', async () => {
      const doc = await selectionDocument();
      if (doc) await copyHtml(doc.html, doc.plain);
    }),
    copyCsv: guarded('Copy CSV failed', async () => {
      await copyPlainText(await tableAllText('table_csv'));
    }),
    saveCsv: guarded('Save CSV failed', async () => {
      const { columns, subRowMode, rows } = table();
      const dialog = { title: 'Save CSV', defaultPath: 'table-results.csv', filter: 'CSV', ext: 'csv' };
      if (subRowMode) {
        const csv = tableCsv(columns, rows);
        if (csv) await saveAs(dialog, csv);
      } else if (!(await tableCsvEmpty(columns))) {
        await saveResults(dialog, 'table_csv', columns);
      }
    }),
    saveSelectedHtml: guarded('Save selected HTML failed', async () => {
      const doc = await selectionDocument();
      const name = ctx.kind() === 'table' ? 'table-selection.html' : 'text-selection.html';
      if (doc) await saveAs({ title: 'Save HTML', defaultPath: name, filter: 'HTML', ext: 'html' }, doc.html);
    }),
    saveHtml: guarded('Save HTML failed', async () => {
      const isTable = ctx.kind() === 'table';
      const defaultPath = isTable ? 'table-results.html' : 'text-results.html';
      const dialog = { title: 'Save HTML', defaultPath, filter: 'HTML', ext: 'html' };
      await saveResults(dialog, isTable ? 'table_html' : 'text_html', isTable ? table().columns : []);
    }),
  };

  return act;
}
