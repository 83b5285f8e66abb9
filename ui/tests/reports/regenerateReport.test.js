// @vitest-environment jsdom
import { describe, it, expect, vi } from 'vitest';
import { installFakeCore } from '../fakeCore.js';
import { regenerateReport } from '../../src/reports/regenerateReport.js';

vi.mock('../../src/reports/chartImages.js', () => ({ chartRenderer: () => { throw new Error('no real charts in tests'); } }));

const failingRenderer = { htmlImage: async () => { throw new Error('no plot'); }, pdfImage: async () => null };
const report = { id: 'r1', nodeKind: 'report', children: ['t1', 'g1'] };
const nodes = [
  report, { id: 't1', nodeKind: 'reportTemplate', parentId: 'r1' }, { id: 'g1', nodeKind: 'reportGenerated', parentId: 'r1' },
  { id: 'c1', nodeKind: 'graph', graphConfig: { chartType: 'bar' } },
];
const base = { sessionId: 's1', nodes, report, pdfConfig: { pageSize: 'a4' }, baseDir: null, renderer: failingRenderer };

describe('regenerating a report', () => {
  it('converts an HTML template to editor state for a PDF', async () => {
    const fake = installFakeCore({ ra_get_template_doc: () => '<p>Old <b>template</b></p>', ra_generate_pdf_from_editor_state: () => null });
    expect(await regenerateReport({ ...base, format: 'pdf' })).toEqual({ route: 'pdf', warning: null });
    const state = JSON.parse(fake.callsOf('ra_generate_pdf_from_editor_state')[0].args.editorStateJson);
    expect(state.root.children[0].type).toBe('paragraph');
  });

  it('falls back to the partial HTML when the PDF route fails, with a placeholder for a chart that cannot be drawn', async () => {
    const fake = installFakeCore({
      ra_generate_pdf_from_editor_state: () => { throw new Error('Invalid editor state'); },
      ra_get_report_partial_html: () => ({ html: '<p>{{report:graph nodeId="c1"}}</p>', graphNodeIds: ['c1'], outputFormat: 'pdf' }),
      ra_get_graph_data: () => ({ type: 'bar' }),
      ra_finalize_report: () => 'Auto-save failed',
    });
    const outcome = await regenerateReport({ ...base, format: 'pdf', openEditorJson: () => '{"root":{}}' });
    expect(outcome).toEqual({ route: 'html', warning: 'Auto-save failed' });
    expect(fake.callsOf('ra_finalize_report')[0].args.finalHtml)
      .toBe('<p><div class="report-graph"><em>[Chart render failed for c1]</em></div></p>');
  });

  it('lets the core generate a report that needs no charts', async () => {
    const fake = installFakeCore({
      ra_get_report_partial_html: () => ({ html: '<p>{{report:graph nodeId="c1"}}</p>', graphNodeIds: [], outputFormat: 'plainText' }),
      ra_generate_report: () => null,
    });
    await regenerateReport({ ...base, format: 'plainText' });
    expect(fake.callsOf('ra_generate_report')).toHaveLength(1);
    expect(fake.callsOf('ra_get_graph_data')).toHaveLength(0);
  });
});
