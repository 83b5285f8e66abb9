// @vitest-environment jsdom
// The patch rests on three things PrimeVue does today: its component and directive bases clear
// Base's record of written core sheets whenever they listen for a theme change (at each mount and
// directive update), so the sheets are written again; and with the clearing a no-op they are
// written once. An upgrade that changes any of them fails here: then drop or rework the patch.
import { describe, it, expect } from 'vitest';
import { createApp, h, nextTick, ref } from 'vue';
import PrimeVue from 'primevue/config';
import Button from 'primevue/button';
import Aura from '@primeuix/themes/aura';
import { Base } from '@primevue/core';
import BaseComponent from '@primevue/core/basecomponent';
import BaseDirective from '@primevue/core/basedirective';
import { keepWrittenStyleSheets } from '../src/primevueStyleSheets.js';

// The core sheets written while three buttons are shown, hidden and relabelled three times.
async function styleWritesWhileRemounting() {
  const shown = ref(true);
  const label = ref('a');
  const app = createApp({
    render: () => (shown.value ? [1, 2, 3].map((n) => h(Button, { key: n, label: label.value })) : null),
  });
  app.use(PrimeVue, { theme: { preset: Aura } });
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
  root.remove();
  return writes;
}

describe('PrimeVue style sheets', () => {
  it('are forgotten by the component and directive bases at every theme-change listener', () => {
    expect(typeof Base.clearLoadedStyleNames).toBe('function');
    expect(Base.getLoadedStyleNames()).toBeInstanceOf(Set);
    expect(String(BaseComponent.methods._themeChangeListener)).toContain('Base.clearLoadedStyleNames()');
    expect(String(BaseDirective._themeChangeListener)).toContain('Base.clearLoadedStyleNames()');
  });

  it('are written again as components mount and update while PrimeVue clears its record', async () => {
    expect((await styleWritesWhileRemounting()).length).toBeGreaterThan(0);
  });

  it('are written once, not again as components mount and update, once the record is kept', async () => {
    keepWrittenStyleSheets();
    expect(await styleWritesWhileRemounting()).toEqual([]);
    expect(document.head.querySelector('style[data-primevue-style-id="base"]')).not.toBeNull();
  });
});
