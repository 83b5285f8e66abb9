// @vitest-environment jsdom
import { describe, it, expect } from 'vitest';
import { createApp, h, nextTick } from 'vue';
import IndexingOverlay from '../src/layout/IndexingOverlay.vue';
import { setIndexProgress } from '../src/stores/fileSession.js';

const progress = { fileId: 'f', bytesProcessed: 1536, bytesTotal: 2097152, linesSoFar: 1234, maxLineLengthSoFar: 9, fraction: 0.25 };

function mountOverlay(shown) {
  setIndexProgress(shown);
  const root = document.createElement('div');
  document.body.append(root);
  const app = createApp({ render: () => h(IndexingOverlay) });
  app.mount(root);
  return { root, app };
}

const stats = (root) => root.querySelector('.indexing-stats').textContent.replace(/\s+/g, ' ').trim();

describe('The indexing overlay', () => {
  it('shows the progress as soon as it is put up, without waiting for a repaint tick', async () => {
    const { root, app } = mountOverlay(progress);
    await nextTick();
    const overlay = root.querySelector('.indexing-overlay[role="status"][aria-live="polite"]');
    expect(overlay.querySelector('strong').textContent).toBe('Indexing…');
    expect(overlay.querySelector('.indexing-percent').textContent).toBe('25%');
    expect(overlay.querySelector('[role="progressbar"]').getAttribute('aria-valuenow')).toBe('25');
    expect(stats(root)).toBe('1.50 KB / 2.00 MB · 1,234 lines');
    app.unmount();
  });

  it('follows each new progress at once, and its icon spins by its own animation, not turned step by step', async () => {
    const { root, app } = mountOverlay(progress);
    await nextTick();
    setIndexProgress({ ...progress, bytesProcessed: 5368709120, bytesTotal: 5368709120, linesSoFar: 98765, fraction: 1 });
    await nextTick();
    expect(stats(root)).toBe('5.00 GB / 5.00 GB · 98,765 lines');
    expect(root.querySelector('.indexing-percent').textContent).toBe('100%');
    const icon = root.querySelector('.indexing-title i');
    expect(icon.className).toBe('pi pi-spin pi-spinner');
    expect(icon.getAttribute('style')).toBeNull();
    app.unmount();
  });

  it('re-renders only itself on a progress tick, and is gone once indexing ends', async () => {
    setIndexProgress(null);
    let layoutRenders = 0;
    const root = document.createElement('div');
    document.body.append(root);
    const app = createApp({ render: () => { layoutRenders += 1; return h('main', [h(IndexingOverlay)]); } });
    app.mount(root);
    expect(root.querySelector('.indexing-overlay')).toBeNull();
    for (const fraction of [0.1, 0.2, 0.3]) {
      setIndexProgress({ ...progress, fraction });
      await nextTick();
    }
    expect(root.querySelector('.indexing-percent').textContent).toBe('30%');
    setIndexProgress(null);
    await nextTick();
    expect(root.querySelector('.indexing-overlay')).toBeNull();
    expect(layoutRenders).toBe(1);
    app.unmount();
  });
});
