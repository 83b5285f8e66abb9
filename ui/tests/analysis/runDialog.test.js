// @vitest-environment jsdom
import { describe, it, expect } from 'vitest';
import { createApp, h, nextTick, reactive } from 'vue';
import PrimeVue from 'primevue/config';
import Aura from '@primeuix/themes/aura';
import RunDialog from '../../src/analysis/run/RunDialog.vue';

function mountDialog(run) {
  const app = createApp({ render: () => h(RunDialog, { run }) });
  app.use(PrimeVue, { theme: { preset: Aura }, pt: { dialog: { transition: { css: false } } } });
  const root = document.createElement('div');
  document.body.append(root);
  app.mount(root);
  return app;
}

const cancelButton = () => [...document.querySelectorAll('.p-dialog-footer button')]
  .find((b) => b.textContent.includes('Cancel Run'));

describe('The run dialog', () => {
  it('keeps "Cancel Run" in its footer from the start to the end of its linger, disabled only while cancelling', async () => {
    const run = reactive({
      dialogVisible: true, running: true, cancelling: false, status: 'Running from node_3...', startedAt: 1000,
      now: 1000, spinnerIndex: 0,
    });
    const app = mountDialog(run);
    await nextTick();
    expect(document.querySelector('.run-text').textContent).toBe('Running from node_3... (0s) |');
    expect(cancelButton().disabled).toBe(false);
    run.cancelling = true;
    await nextTick();
    expect(cancelButton().disabled).toBe(true);
    Object.assign(run, { running: false, cancelling: false, startedAt: null, status: 'Run cancelled. Partial results were kept.' });
    await nextTick();
    expect(document.querySelector('.run-text').textContent).toBe('Run cancelled. Partial results were kept.');
    expect(cancelButton()?.disabled).toBe(false);
    app.unmount();
  });

  it('shows the stock indeterminate bar, 8 px high, moved by its own animation', async () => {
    const app = mountDialog(reactive({
      dialogVisible: true, running: true, cancelling: false, status: 'x', startedAt: 0, now: 0, spinnerIndex: 2,
    }));
    await nextTick();
    const bar = document.querySelector('.p-dialog .p-progressbar');
    expect(bar.classList.contains('p-progressbar-indeterminate')).toBe(true);
    expect(bar.getAttribute('style')).toBe('height: 8px;');
    app.unmount();
  });
});
