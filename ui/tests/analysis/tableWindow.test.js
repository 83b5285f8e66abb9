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
  it('loads the visible rows ± 360 and refetches only near an edge', async () => {
    const { w, calls } = windowOver(10000, [{ header: 'G', captureRef: '1' }]);
    await w.request(0, 120);
    expect([w.start.value, w.end.value]).toEqual([0, 480]);
    expect(w.rows.value[5].values['1']).toBe('r5');
    await w.request(300, 350);
    expect(calls).toHaveLength(1);
    await w.request(400, 450);
    expect(calls.at(-1)).toEqual([40, 770]);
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
