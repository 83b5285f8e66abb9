import { describe, it, expect, vi, afterEach } from 'vitest';
import { ref, nextTick } from 'vue';
import { useShownRows } from '../src/workspace/shownRows.js';

// Frames are run by hand: `frame()` runs the callbacks asked for since the last one.
function withFrames() {
  let pending = [];
  vi.stubGlobal('requestAnimationFrame', (callback) => pending.push(callback));
  return () => {
    const run = pending;
    pending = [];
    for (const callback of run) callback();
  };
}

function setup() {
  const frame = withFrames();
  const list = ref([{ id: 'a', flag: false }]);
  const shown = ref(true);
  const rows = useShownRows(() => list.value, () => shown.value);
  return { frame, list, shown, rows };
}

afterEach(() => vi.unstubAllGlobals());

describe('Rows of a screen that may be left', () => {
  it('builds an added row at the next frame while the screen is shown', async () => {
    const { frame, list, rows } = setup();
    list.value = [...list.value, { id: 'b' }];
    await nextTick();
    expect(rows.value.map((r) => r.id)).toEqual(['a']);
    frame();
    expect(rows.value.map((r) => r.id)).toEqual(['a', 'b']);
  });

  it('builds nothing for a screen left before the frame, and catches up when it is shown again', async () => {
    const { frame, list, shown, rows } = setup();
    list.value = [...list.value, { id: 'b' }];
    await nextTick();
    shown.value = false;
    await nextTick();
    frame();
    expect(rows.value.map((r) => r.id)).toEqual(['a']);
    shown.value = true;
    await nextTick();
    expect(rows.value.map((r) => r.id)).toEqual(['a', 'b']);
  });

  it('shows a change that adds no row at once, and one made while an added row waits with it', async () => {
    const { frame, list, rows } = setup();
    list.value = [{ id: 'a', flag: true }];
    await nextTick();
    expect(rows.value[0].flag).toBe(true);
    list.value = [{ id: 'a', flag: true }, { id: 'b' }];
    await nextTick();
    list.value = [{ id: 'a', flag: false }, { id: 'b' }];
    await nextTick();
    expect(rows.value).toHaveLength(1);
    frame();
    expect(rows.value).toEqual(list.value);
  });
});
