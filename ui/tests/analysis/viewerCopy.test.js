import { readFileSync } from 'node:fs';
import { describe, it, expect, vi, afterEach } from 'vitest';
import { installFakeCore, failWith } from '../fakeCore.js';
import {
  allowedColour, decoratedSpans, escapeHtml, firstTable, htmlDocument, lineSpans, sliceDecorations, wrappedLinesPre,
} from '../../src/analysis/copy/htmlPieces.js';
import { useViewerCopy, viewerMenuModel, withExtension } from '../../src/analysis/copy/useViewerCopy.js';

const knownNames = (name) => ['red', 'rebeccapurple'].includes(name.toLowerCase());

describe('copied HTML', () => {
  it('escapes the five characters that could open markup', () => {
    expect(escapeHtml(`<b a="1" b='2'>&amp;</b>`)).toBe('&lt;b a=&quot;1&quot; b=&#39;2&#39;&gt;&amp;amp;&lt;/b&gt;');
  });

  it.each([
    ['#abc', true], ['#abcd', true], ['#a1b2c3', true], ['#a1b2c3d4', true], ['#abcde', false], ['#ggg', false],
    ['rgb(1, 2, 3)', true], ['RGBA(1,2,3,0.5)', true], ['oklch(70% 0.1 200)', true], ['color(srgb 1 0 0)', true],
    ['red', true], ['RebeccaPurple', true], ['notacolour', false], ['a'.repeat(33), false],
    ['red;background:url(x)', false], ['rgb(1,2,3);position:fixed', false], ['rgb(1,(2),3)', false], ['rgb(1,2,3', false],
    ['expression(alert(1))', false], ['#fff" onmouseover="x', false], ['', false], [null, false],
  ])('colour %j allowed: %s', (value, allowed) => {
    expect(allowedColour(value, knownNames)).toBe(allowed ? value : null);
  });

  it('builds plain spans around styled ones and leaves out colours that are not allowed', () => {
    const spans = decoratedSpans('a<b>c d', [
      { start: 6, end: 7, fgColor: 'red;position:fixed', bgColor: '#000', underline: true },
      { start: 1, end: 4, fgColor: 'rgb(1,2,3)' },
    ], knownNames);
    expect(spans).toBe('<span>a</span><span style="color:rgb(1,2,3)">&lt;b&gt;</span><span>c </span>'
      + '<span style="background-color:#000;text-decoration:underline">d</span>');
    expect(decoratedSpans('x & y', [])).toBe('<span>x &amp; y</span>');
  });

  it('cuts decorations to a part of the line and keeps them inside the text', () => {
    expect(sliceDecorations([{ start: 2, end: 8, fgColor: '#fff' }, { start: 9, end: 10 }], 4, 9))
      .toEqual([{ start: 0, end: 4, fgColor: '#fff' }]);
    expect(decoratedSpans('abc', [{ start: 1, end: 99, fgColor: '#fff' }])).toBe('<span>a</span><span style="color:#fff">bc</span>');
    expect(firstTable('<p>x</p><TABLE id="t"><tr><td>1</td></tr></TABLE><table></table>')).toBe('<TABLE id="t"><tr><td>1</td></tr></TABLE>');
    expect(firstTable('no table')).toBe('<table></table>');
  });
});

describe('text results saved by the core', () => {
  afterEach(() => vi.unstubAllGlobals());

  // The core writes "Save as HTML" of text results itself; its page (kept as a fixture by the
  // core's tests) is the one the page builds from the same rows as `ra_get_results` answers them.
  it('are the page the viewer builds from the same rows', () => {
    const fixture = (name) => readFileSync(new URL(`../../../tests/fixtures/reports/${name}`, import.meta.url), 'utf8');
    const webViewNames = ['rebeccapurple', 'canvastext', 'red'];
    vi.stubGlobal('CSS', { supports: (property, value) => property === 'color' && webViewNames.includes(value.toLowerCase()) });
    const rows = JSON.parse(fixture('text_results_rows.json'));
    const page = htmlDocument('Text Results', wrappedLinesPre(rows.map((row) => lineSpans(row?.displayText ?? '', row?.decorations))));
    expect(page).toBe(fixture('text_results.html'));
  });
});

describe('viewer menu', () => {
  const labels = (kind) => viewerMenuModel(kind, {}).map((e) => (e.separator ? '|' : e.label));
  it('orders the entries of each view', () => {
    expect(labels('root')).toEqual(['Add Marker', '|', 'Copy', 'Copy Line', 'Copy All', '|', 'Copy Line as HTML', 'Copy All as HTML']);
    expect(labels('table').slice(9)).toEqual(['Copy All as HTML', 'Copy as CSV', 'Save as CSV', '|', 'Save Selected as HTML', 'Save as HTML']);
    expect(labels('text')).not.toContain('Copy as CSV');
  });
});

function setup({ kind = 'text', handlers = {}, table = {}, canvas = {}, position = { line: 0, char: 0 } } = {}) {
  const core = installFakeCore({ write_clipboard_text: () => null, write_clipboard_html: () => null, write_text_file: () => null, ...handlers });
  const notify = vi.fn();
  const act = useViewerCopy({
    kind: () => kind, sessionId: () => 's1', nodeId: () => 'n1', file: () => ({ fileId: 'f1', lineCount: 3 }), resultCount: () => 5,
    position: () => position, canvas: () => canvas, notify,
    table: () => ({ viewer: { getPrimaryRowIndex: () => null, getSelectionBounds: () => null, getSelectedText: () => '' },
      columns: [{ header: 'A', captureRef: '1' }, { header: 'B', captureRef: '2' }], subRowMode: false, rows: [], ...table }),
  });
  return { core, notify, act };
}

describe('copy and save entries', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('Copy Line in a table copies the row line of the plain table, never its header or rule', async () => {
    const { core, act } = setup({
      kind: 'table', position: { row: 4, col: 0 },
      handlers: { ra_export_results: () => ({ plain: 'A | B\n──┼──\nx | y', html: '' }) },
    });
    await act.copyLine();
    expect(core.callsOf('ra_export_results')[0].args).toMatchObject({ format: 'table_plain', rowIndexes: [4] });
    expect(core.callsOf('write_clipboard_text')[0].args).toEqual({ text: 'x | y' });
  });

  it('Copy Line as HTML of a file line puts its decorated, escaped text in a document', async () => {
    const { core, act } = setup({
      kind: 'root', position: { line: 7, char: 0 },
      handlers: { get_lines_with_meta: () => [{ text: '<x>', decorations: [] }] },
    });
    await act.copyLineHtml();
    expect(core.callsOf('get_lines_with_meta')[0].args).toEqual({ fileId: 'f1', start: 2, end: 3 });
    expect(core.callsOf('write_clipboard_html')[0].args).toEqual({
      html: '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Line</title></head><body>'
        + '<pre style="font-family: monospace;"><span>&lt;x&gt;</span></pre></body></html>',
      plainText: '<x>',
    });
  });

  it('falls back to the page clipboard when the core cannot write, and warns when nothing could', async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    const { notify, act } = setup({
      handlers: { write_clipboard_html: failWith('no display'), ra_get_results: () => [{ displayText: 'row', decorations: [] }] },
    });
    await act.copyLineHtml();
    expect(writeText).toHaveBeenCalledWith('row');
    expect(notify).not.toHaveBeenCalled();

    writeText.mockRejectedValue(new Error('denied'));
    await act.copyLineHtml();
    expect(notify).toHaveBeenCalledWith('warn', 'Copy HTML failed', 'Clipboard HTML write blocked');
  });

  it('passes on the core\'s refusal of text above its cap instead of trying the page with it', async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    const execCommand = vi.fn(() => true);
    vi.stubGlobal('document', { execCommand, body: { appendChild: vi.fn() }, createElement: vi.fn() });
    const tooLarge = 'Text too large for the clipboard (104857601 bytes; cap 104857600 bytes / 100 MiB).';
    const htmlTooLarge = 'HTML too large for the clipboard (104857601 bytes; cap 104857600 bytes / 100 MiB).';
    const { notify, act } = setup({
      handlers: {
        write_clipboard_text: failWith(tooLarge), write_clipboard_html: failWith(htmlTooLarge),
        ra_export_results: () => ({ plain: 'all rows', html: '<p>all rows</p>' }),
      },
    });
    await act.copyAll();
    await act.copyAllHtml();
    expect(notify.mock.calls).toEqual([['warn', 'Copy all failed', tooLarge], ['warn', 'Copy all HTML failed', htmlTooLarge]]);
    expect(execCommand).not.toHaveBeenCalled();
    expect(writeText).not.toHaveBeenCalled();
  });

  it('copies nothing without a selection, and the HTML selection entries say what is missing', async () => {
    const { core, notify, act } = setup({ kind: 'table', canvas: { getSelectionRange: () => null } });
    await act.copy();
    expect(core.callsOf('write_clipboard_text')).toHaveLength(0);
    expect(notify).not.toHaveBeenCalled();
    await act.copySelectedHtml();
    expect(notify).toHaveBeenCalledWith('warn', 'No table selection', 'Select table cells first.');
    const text = setup({ kind: 'text', canvas: { getSelectionRange: () => null } });
    await text.act.saveSelectedHtml();
    expect(text.notify).toHaveBeenCalledWith('warn', 'No text selection', 'Select text in the results view first.');
  });

  it('Copy Selected as HTML of text results takes the selected parts of each row with their decorations', async () => {
    const rows = [{ displayText: 'abcdef', decorations: [{ start: 0, end: 6, fgColor: '#111' }] }, { displayText: 'ghijkl', decorations: [] }];
    const { core, act } = setup({
      canvas: { getSelectionRange: () => ({ start: { line: 1, char: 2 }, end: { line: 2, char: 3 } }) },
      handlers: { ra_get_results: () => rows },
    });
    await act.copySelectedHtml();
    expect(core.callsOf('ra_get_results')[0].args).toMatchObject({ offset: 1, limit: 2 });
    const { html, plainText } = core.callsOf('write_clipboard_html')[0].args;
    expect(plainText).toBe('cdef\nghi');
    expect(html).toContain('<title>Selected Text Results</title>');
    expect(html).toContain('<span style="color:#111">cdef</span>\n<span>ghi</span></pre>');
  });

  it.each([['out', '/tmp/out.csv'], ['out.CSV', '/tmp/out.CSV']])('Save as CSV to %s has the core write %s', async (chosen, written) => {
    const { core, act } = setup({ kind: 'table', handlers: { ra_save_results: () => null, 'dialog.save': () => `/tmp/${chosen}` } });
    await act.saveCsv();
    expect(core.callsOf('dialog.save')[0].args).toMatchObject({ title: 'Save CSV', defaultPath: 'table-results.csv' });
    expect(core.callsOf('ra_save_results')[0].args).toEqual({
      sessionId: 's1', nodeId: 'n1', format: 'table_csv', columns: [{ header: 'A', captureRef: '1' }, { header: 'B', captureRef: '2' }], path: written,
    });
    expect(core.callsOf('ra_export_results')).toHaveLength(0);
    expect(core.callsOf('write_text_file')).toHaveLength(0);
    expect(withExtension('page.Html', 'html')).toBe('page.Html');
  });

  it('Save as CSV does nothing when the text would be empty: no header and no row', async () => {
    const columns = [{ header: '', captureRef: '1' }];
    const empty = setup({ kind: 'table', table: { columns }, handlers: { ra_export_results: () => ({ plain: '', html: '' }) } });
    await empty.act.saveCsv();
    expect(empty.core.callsOf('ra_export_results')[0].args).toMatchObject({ format: 'table_csv', rowIndexes: [0] });
    expect(empty.core.callsOf('dialog.save')).toHaveLength(0);
    const oneRow = setup({
      kind: 'table', table: { columns },
      handlers: { ra_export_results: () => ({ plain: '\nx', html: '' }), ra_save_results: () => null, 'dialog.save': () => '/tmp/t' },
    });
    await oneRow.act.saveCsv();
    expect(oneRow.core.callsOf('ra_save_results')[0].args).toMatchObject({ format: 'table_csv', path: '/tmp/t.csv' });
  });

  it('Save as HTML has the core write the table or the text results to the chosen file', async () => {
    const table = setup({ kind: 'table', handlers: { ra_save_results: () => null, 'dialog.save': () => '/tmp/t' } });
    await table.act.saveHtml();
    expect(table.core.callsOf('dialog.save')[0].args).toMatchObject({ title: 'Save HTML', defaultPath: 'table-results.html' });
    expect(table.core.callsOf('ra_save_results')[0].args).toMatchObject({ format: 'table_html', path: '/tmp/t.html' });
    const text = setup({ kind: 'text', handlers: { ra_save_results: () => null, 'dialog.save': () => '/tmp/r.HTML' } });
    await text.act.saveHtml();
    expect(text.core.callsOf('dialog.save')[0].args).toMatchObject({ defaultPath: 'text-results.html' });
    expect(text.core.callsOf('ra_save_results')[0].args).toMatchObject({ format: 'text_html', columns: [], path: '/tmp/r.HTML' });
    expect(text.core.callsOf('ra_get_results')).toHaveLength(0);
  });

  it('a save the core refuses warns with the failure, and a cancelled dialog writes nothing', async () => {
    const { core, notify, act } = setup({ kind: 'table', handlers: { ra_save_results: failWith('Failed to save results: disk full'), 'dialog.save': () => '/tmp/t' } });
    await act.saveCsv();
    expect(notify).toHaveBeenCalledWith('warn', 'Save CSV failed', 'Failed to save results: disk full');
    const cancelled = setup({ kind: 'table', handlers: { ra_save_results: () => null, 'dialog.save': () => null } });
    await cancelled.act.saveHtml();
    expect(cancelled.core.callsOf('ra_save_results')).toHaveLength(0);
    expect(core.callsOf('write_text_file')).toHaveLength(0);
  });

  it('Save as CSV in sub-row mode writes the sub-row CSV the page builds', async () => {
    const { core, act } = setup({
      kind: 'table', table: { subRowMode: true, columns: [{ header: 'A', captureRef: '1' }], rows: [{ cells: ['x'] }] },
      handlers: { 'dialog.save': () => '/tmp/s' },
    });
    await act.saveCsv();
    expect(core.callsOf('write_text_file')[0].args.path).toBe('/tmp/s.csv');
    expect(core.callsOf('ra_save_results')).toHaveLength(0);
  });
});
