// @vitest-environment jsdom
import { describe, it, expect, vi } from 'vitest';
import { installFakeCore } from '../fakeCore.js';
import { createReportGeneration } from '../../src/reports/reportGeneration.js';

vi.mock('../../src/reports/chartImages.js', () => ({ chartRenderer: () => { throw new Error('no real charts in tests'); } }));

const report = { id: 'r1', nodeKind: 'report', reportOutputFormat: 'html', children: ['t1', 'g1'] };
const nodes = [
  report, { id: 't1', nodeKind: 'reportTemplate', parentId: 'r1' }, { id: 'g1', nodeKind: 'reportGenerated', parentId: 'r1' },
];

function generationWith(handlers) {
  installFakeCore({ ra_get_tree: () => nodes, ...handlers });
  const ctx = {
    sessionId: () => 's1', nodes: () => nodes, reloadTree: async () => {}, notify: vi.fn(), selectNode: vi.fn(async () => {}),
  };
  return { ctx, reports: createReportGeneration(ctx) };
}

describe('generating a report from its node', () => {
  const partial = () => ({ html: '<p>x</p>', graphNodeIds: [], outputFormat: 'html' });

  it('ends on the generated node, whose panel shows the output', async () => {
    const { ctx, reports } = generationWith({ ra_get_report_partial_html: partial, ra_generate_report: () => null });
    await reports.regenerate(report);
    expect(ctx.selectNode).toHaveBeenCalledWith('g1');
    expect(reports.failureOf('r1')).toBeNull();
    expect(reports.state.generating).toBe(false);
  });

  it('keeps the error for the panel until a generation succeeds, and stays put when asked from the panel', async () => {
    let fail = true;
    const { ctx, reports } = generationWith({
      ra_get_report_partial_html: partial,
      ra_generate_report: () => { if (fail) throw new Error('No log file is open'); return null; },
    });
    await reports.regenerate(report);
    expect(reports.failureOf('r1')).toBe('No log file is open');
    expect(ctx.notify).toHaveBeenCalledWith('warn', 'Report generation failed', 'No log file is open');
    expect(ctx.selectNode).toHaveBeenCalledWith('g1');
    fail = false;
    ctx.selectNode.mockClear();
    await reports.regenerate(nodes[2]);
    expect(reports.failureOf('r1')).toBeNull();
    expect(ctx.selectNode).not.toHaveBeenCalled();
  });
});

describe('the chart pass after a run', () => {
  it('reloads the tree after it, also when the session holds no report', async () => {
    installFakeCore({});
    const ctx = { sessionId: () => 's1', nodes: () => [{ id: 'root', nodeKind: 'search' }], reloadTree: vi.fn(async () => {}), notify: vi.fn() };
    await createReportGeneration(ctx).afterRun();
    expect(ctx.reloadTree).toHaveBeenCalledTimes(1);
    expect(ctx.notify).not.toHaveBeenCalled();
  });
});
