// @vitest-environment jsdom
import { describe, it, expect } from 'vitest';
import { createApp, h, nextTick, ref } from 'vue';
import PrimeVue from 'primevue/config';
import Button from 'primevue/button';
import Aura from '@primeuix/themes/aura';
import { keepWrittenStyleSheets } from '../src/primevueStyleSheets.js';

describe('PrimeVue style sheets', () => {
  it('are written once, not again as components mount and update', async () => {
    const shown = ref(true);
    const label = ref('a');
    const app = createApp({
      render: () => (shown.value ? [1, 2, 3].map((n) => h(Button, { key: n, label: label.value })) : null),
    });
    app.use(PrimeVue, { theme: { preset: Aura } });
    keepWrittenStyleSheets();
    const root = document.createElement('div');
    document.body.append(root);
    app.mount(root);
    await nextTick();
    const writes = [];
    const observer = new MutationObserver((records) => {
      for (const r of records) if (r.target.nodeName === 'STYLE') writes.push(r.target.dataset.primevueStyleId);
    });
    observer.observe(document.head, { subtree: true, childList: true });
    for (let round = 0; round < 3; round += 1) {
      shown.value = !shown.value;
      label.value += 'b';
      await nextTick();
    }
    await new Promise((resolve) => { setTimeout(resolve, 0); });
    observer.disconnect();
    app.unmount();
    expect(document.head.querySelector('style[data-primevue-style-id="base"]')).not.toBeNull();
    expect(writes).toEqual([]);
  });
});
