import { describe, it, expect, vi } from 'vitest';
import { installFakeCore } from '../fakeCore.js';
import { runChartPass } from '../../src/reports/chartPass.js';

vi.mock('../../src/reports/chartImages.js', () => ({ chartRenderer: () => { throw new Error('no real charts in tests'); } }));

const renderer = {
  htmlImage: vi.fn(async (data) => `<img alt="Chart" data-series="${data.series}">`),
  pdfImage: vi.fn(async () => 'data:image/jpeg;base64,AAAA'),
};

// A tree with one report per entry of `reports`: {id, format, doc, html, graphNodeIds}.
function treeWith(reports, charts = { chart1: { chartType: 'bar' } }) {
  const nodes = [{ id: 'root', children: [] }];
  for (const [id, config] of Object.entries(charts)) nodes.push({ id, nodeKind: 'graph', parentId: 'root', graphConfig: config });
  nodes.push({ id: 'chart2', nodeKind: 'graph', parentId: 'root' });
  for (const r of reports) {
    nodes.push(
      { id: r.id, nodeKind: 'report', summary: `Report ${r.id}`, reportOutputFormat: r.format, children: [`${r.id}t`, `${r.id}g`] },
      { id: `${r.id}t`, nodeKind: 'reportTemplate', parentId: r.id, reportTemplateDoc: r.doc ?? '<p></p>' },
      { id: `${r.id}g`, nodeKind: 'reportGenerated', parentId: r.id, reportGenerated: { autosaveWarn: r.warn ?? null } },
    );
  }
  return nodes;
}

function core(partials, extra = {}) {
  return installFakeCore({
    ra_get_report_partial_html: ({ reportNodeId }) => partials[reportNodeId],
    ra_finalize_report: () => null,
    ra_generate_pdf_from_editor_state: () => null,
    ra_get_graph_data: ({ nodeId }) => ({ type: 'bar', series: nodeId }),
    ...extra,
  });
}

describe('chart pass', () => {
  it('finishes HTML reports with chart images and notes for charts without settings', async () => {
    const fake = core({ r1: { html: '<p>{{report:graph nodeId="chart1"}} {{report:graph nodeId="chart2"}}</p>', graphNodeIds: [], outputFormat: 'html' } });
    const progress = [];
    const outcome = await runChartPass('s1', '/reports', treeWith([{ id: 'r1', format: 'html' }]),
      (...p) => progress.push(p), { renderer });
    expect(outcome).toEqual({ ok: 1, failed: 0, errors: [], autosaveWarnings: [] });
    expect(fake.callsOf('ra_finalize_report')[0].args).toEqual({
      sessionId: 's1', reportNodeId: 'r1', reportAutosaveBaseDir: '/reports',
      finalHtml: '<p><div class="report-graph"><img alt="Chart" data-series="chart1"></div> '
        + '<div class="report-graph"><em>[Chart config missing for chart2]</em></div></p>',
    });
    expect(progress).toEqual([[0, 1, 'Report r1'], [1, 1, '']]);
  });

  it('leaves plain-text reports to the core even when they name charts, and passes on its auto-save warning', async () => {
    const fake = core({ r1: { html: '{{report:graph nodeId="chart1"}}', graphNodeIds: ['chart1'], outputFormat: 'plainText' } });
    const outcome = await runChartPass('s1', null, treeWith([{ id: 'r1', format: 'plainText', warn: 'disk full' }]), null, { renderer });
    expect(fake.callsOf('ra_finalize_report')).toHaveLength(0);
    expect(outcome.autosaveWarnings).toEqual([{ reportName: 'Report r1', message: 'disk full' }]);
  });

  it('makes the PDF of an editor-state template with JPEG images of the charts it names', async () => {
    const doc = JSON.stringify({ root: { children: [{ text: '{{report:graph nodeId="chart1"}} {{report:graph nodeId="chart2"}}' }] } });
    const fake = core({}, { ra_generate_pdf_from_editor_state: () => 'Auto-save skipped' });
    const outcome = await runChartPass('s1', null, treeWith([{ id: 'r1', format: 'pdf', doc }]), null, { renderer });
    const call = fake.callsOf('ra_generate_pdf_from_editor_state')[0].args;
    expect(call.graphSvgs).toEqual({ chart1: 'data:image/jpeg;base64,AAAA' });
    expect(call.editorStateJson).toBe(doc);
    expect(Object.keys(call.pdfConfig).sort()).toEqual(['fontFamily']);
    expect(outcome.autosaveWarnings).toEqual([{ reportName: 'Report r1', message: 'Auto-save skipped' }]);
  });

  it('counts a failing report with its name and goes on with the next', async () => {
    const fake = core({ r2: { html: '{{report:graph nodeId="chart1"}}', graphNodeIds: ['chart1'], outputFormat: 'html' } });
    fake.handlers.ra_get_report_partial_html = ({ reportNodeId }) => {
      if (reportNodeId === 'r1') throw new Error('Node \'r1\' not found');
      return { html: '{{report:graph nodeId="chart1"}}', graphNodeIds: ['chart1'], outputFormat: 'html' };
    };
    const outcome = await runChartPass('s1', null, treeWith([{ id: 'r1', format: 'html' }, { id: 'r2', format: 'html' }]), null, { renderer });
    expect(outcome).toMatchObject({ ok: 1, failed: 1, errors: [{ reportName: 'Report r1', message: 'Node \'r1\' not found' }] });
    expect(fake.callsOf('ra_finalize_report')).toHaveLength(1);
  });
});
