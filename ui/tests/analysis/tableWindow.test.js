import { describe, expect, it, vi } from 'vitest';
import { useTableWindow } from '../../src/analysis/table/useTableWindow.js';
import { subRowLayout } from '../../src/analysis/table/tableDefinition.js';

function windowOver(count, columns) {
  const calls = [];
  const fetch = async (sessionId, nodeId, offset, limit) => {
    calls.push([offset, limit]);
    return Array.from({ length: limit }, (_, i) => ({ lineNumber: offset + i, captures: ['', `r${offset + i}`], scopedCaptures: { 's1.1': 'a', 's2.1': 'b' } }));
  };
  const w = useTableWindow({ sessionId: () => 's', nodeId: () => 'n', count: () => count, columns: () => columns, notify: () => {}, fetch });
  return { w, calls };
}

describe('table row window', () => {
  it('loads the visible rows first, then ± 360 around them, and near an edge only the rows it lacks', async () => {
    const { w, calls } = windowOver(10000, [{ header: 'G', captureRef: '1' }]);
    await w.request(0, 120);
    expect(calls).toEqual([[0, 120], [120, 360]]);
    expect([w.start.value, w.end.value]).toEqual([0, 480]);
    expect(w.rows.value.map((r) => r.values['1'])).toEqual(Array.from({ length: 480 }, (_, i) => `r${i}`));
    await w.request(300, 350);
    expect(calls).toHaveLength(2);
    await w.request(400, 450);
    expect(calls.slice(2)).toEqual([[480, 330]]);
    expect([w.start.value, w.end.value, w.rows.value[0].values['1'], w.rows.value.at(-1).values['1']]).toEqual([40, 810, 'r40', 'r809']);
    // A jump far away: its visible rows alone, then the margin on both sides.
    await w.request(5000, 5030);
    expect(calls.slice(3)).toEqual([[5000, 30], [4640, 360], [5030, 360]]);
    expect([w.start.value, w.end.value, w.rows.value[360].values['1']]).toEqual([4640, 5390, 'r5000']);
  });

  it('loads one range at a time: of the jumps made meanwhile only the newest is loaded, visible rows first', async () => {
    const calls = [];
    const held = [];
    const fetch = (sessionId, nodeId, offset, limit) => {
      calls.push([offset, limit]);
      return new Promise((resolve) => held.push(() => resolve(Array.from({ length: limit }, (_, i) => ({ captures: ['', `r${offset + i}`] })))));
    };
    const w = useTableWindow({ sessionId: () => 's', nodeId: () => 'n', count: () => 10000, columns: () => [{ header: 'G', captureRef: '1' }], notify: () => {}, fetch });
    const first = w.request(2000, 2030);
    const overtaken = w.request(5000, 5030);
    const newest = w.request(7000, 7030);
    expect(calls).toEqual([[2000, 30]]);
    held.shift()();
    // The first jump's margin and the overtaken jump are never asked for.
    await vi.waitFor(() => expect(calls).toEqual([[2000, 30], [7000, 30]]));
    held.shift()();
    await vi.waitFor(() => expect(calls).toHaveLength(4));
    expect([w.start.value, w.end.value, w.rows.value[0].values['1'], w.loading.value]).toEqual([7000, 7030, 'r7000', true]);
    expect(calls.slice(2)).toEqual([[6640, 360], [7030, 360]]);
    held.splice(0).forEach((release) => release());
    await Promise.all([first, overtaken, newest]);
    expect([w.start.value, w.end.value, w.loading.value]).toEqual([6640, 7390, false]);
  });

  it('starts the next table at once after a clear, and drops what the cleared load still answers', async () => {
    const held = [];
    const fetch = (sessionId, nodeId, offset, limit) => new Promise((resolve) => held.push(
      () => resolve(Array.from({ length: limit }, (_, i) => ({ captures: ['', `r${offset + i}`] })))));
    const w = useTableWindow({ sessionId: () => 's', nodeId: () => 'n', count: () => 10000, columns: () => [{ header: 'G', captureRef: '1' }], notify: () => {}, fetch });
    const old = w.request(2000, 2030);
    w.clear();
    const next = w.request(0, 30);
    expect(held).toHaveLength(2);
    held[0]();
    held[1]();
    await vi.waitFor(() => expect(held).toHaveLength(3));
    held[2]();
    await Promise.all([old, next]);
    expect([w.start.value, w.end.value, w.rows.value[0].values['1']]).toEqual([0, 390, 'r0']);
  });

  it('reads sub-rows in pages of 500 and expands them', async () => {
    const layout = subRowLayout([{ header: 'G', captureRef: '1' }, { header: '[F]', captureRef: '[s1.1 .. s3.1]' }]);
    const { w, calls } = windowOver(1200, layout.columns);
    await w.loadSubRows(layout);
    expect(calls).toEqual([[0, 500], [500, 500], [1000, 200]]);
    expect(w.end.value).toBe(2400);
    expect(w.progress.value).toBeNull();
  });

  it('shows sub-rows as pages arrive and stops reading once the table is cleared', async () => {
    const layout = subRowLayout([{ header: '[F]', captureRef: '[s1.1 .. s2.1]' }]);
    const calls = [];
    let releaseSecond;
    const secondPage = new Promise((resolve) => { releaseSecond = resolve; });
    const page = (offset, limit) => Array.from({ length: limit }, () => ({ scopedCaptures: { 's1.1': 'a', 's2.1': 'b' } }));
    const fetch = async (sessionId, nodeId, offset, limit) => {
      calls.push(offset);
      if (offset === 500) await secondPage;
      return page(offset, limit);
    };
    const w = useTableWindow({ sessionId: () => 's', nodeId: () => 'n', count: () => 1500, columns: () => layout.columns, notify: () => {}, fetch });
    const reading = w.loadSubRows(layout);
    await vi.waitFor(() => expect(calls).toEqual([0, 500]));
    expect([w.end.value, w.rows.value.length, w.progress.value]).toEqual([1000, 1000, { loaded: 500, total: 1500 }]);
    w.clear();
    releaseSecond();
    await reading;
    expect(calls).toEqual([0, 500]);
    expect([w.end.value, w.rows.value.length, w.loading.value]).toEqual([0, 0, false]);
  });
});
