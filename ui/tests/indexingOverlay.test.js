// @vitest-environment jsdom
import { describe, it, expect, vi, afterEach } from 'vitest';
import { createApp, h, nextTick } from 'vue';
import IndexingOverlay from '../src/layout/IndexingOverlay.vue';

const progress = { fileId: 'f', bytesProcessed: 512, bytesTotal: 2048, linesSoFar: 1234, maxLineLengthSoFar: 9, fraction: 0.25 };

function mountOverlay() {
  const root = document.createElement('div');
  document.body.append(root);
  const app = createApp({ render: () => h(IndexingOverlay, { progress }) });
  app.mount(root);
  return { root, app };
}

describe('The indexing overlay', () => {
  afterEach(() => { vi.useRealTimers(); });

  it('puts up nothing for an index done within its first half second, then shows the progress', async () => {
    vi.useFakeTimers();
    const { root, app } = mountOverlay();
    await nextTick();
    expect(root.querySelector('.indexing-overlay')).toBeNull();
    vi.advanceTimersByTime(499);
    await nextTick();
    expect(root.querySelector('.indexing-overlay')).toBeNull();
    vi.advanceTimersByTime(1);
    await nextTick();
    const overlay = root.querySelector('.indexing-overlay[role="status"]');
    expect(overlay.textContent).toContain('Indexing…');
    expect(overlay.textContent).toContain('25%');
    expect(overlay.querySelector('.indexing-stats').textContent).toContain('1,234 lines');
    app.unmount();
  });
});
