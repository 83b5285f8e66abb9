// @vitest-environment jsdom
import { describe, it, expect } from 'vitest';
import { createApp, h, nextTick, ref } from 'vue';
import PrimeVue from 'primevue/config';
import Dialog from 'primevue/dialog';
import Aura from '@primeuix/themes/aura';
import { leaveBodyScrollAlone } from '../src/primevueModalScroll.js';

describe('A modal dialog', () => {
  it('opens and closes without touching the body', async () => {
    leaveBodyScrollAlone();
    const visible = ref(false);
    const app = createApp({ render: () => h(Dialog, { visible: visible.value, modal: true, header: 'Running' }) });
    app.use(PrimeVue, { theme: { preset: Aura }, pt: { dialog: { transition: { css: false } } } });
    const root = document.createElement('div');
    document.body.append(root);
    app.mount(root);
    const changes = [];
    const observer = new MutationObserver((records) => { changes.push(...records.map((r) => r.attributeName)); });
    observer.observe(document.body, { attributes: true });
    for (const shown of [true, false, true]) {
      visible.value = shown;
      await nextTick();
      await new Promise((resolve) => { setTimeout(resolve, 0); });
    }
    expect(document.querySelector('.p-dialog-mask')).not.toBeNull();
    observer.disconnect();
    app.unmount();
    expect(changes).toEqual([]);
  });
});
