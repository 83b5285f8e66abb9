// @vitest-environment jsdom
import { describe, it, expect } from 'vitest';
import { createApp, h, nextTick } from 'vue';
import IndexingOverlay from '../src/layout/IndexingOverlay.vue';

const progress = { fileId: 'f', bytesProcessed: 1536, bytesTotal: 2097152, linesSoFar: 1234, maxLineLengthSoFar: 9, fraction: 0.25 };

describe('The indexing overlay', () => {
  it('shows the progress as soon as it is put up, without waiting for its first repaint tick', async () => {
    const root = document.createElement('div');
    document.body.append(root);
    const app = createApp({ render: () => h(IndexingOverlay, { progress }) });
    app.mount(root);
    await nextTick();
    const overlay = root.querySelector('.indexing-overlay[role="status"][aria-live="polite"]');
    expect(overlay.querySelector('strong').textContent).toBe('Indexing…');
    expect(overlay.querySelector('.indexing-percent').textContent).toBe('25%');
    expect(overlay.querySelector('[role="progressbar"]').getAttribute('aria-valuenow')).toBe('25');
    expect(overlay.querySelector('.indexing-stats').textContent.replace(/\s+/g, ' ').trim()).toBe(
      '1.50 KB / 2.00 MB · 1,234 lines',
    );
    app.unmount();
  });
});
