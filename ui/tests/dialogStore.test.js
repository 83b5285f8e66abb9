import { describe, it, expect, beforeEach, vi } from 'vitest';

let store;
beforeEach(async () => {
  vi.resetModules();
  store = await import('../src/dialogs/dialogStore.js');
});

describe('dialog store', () => {
  it('shows a dialog with its props and resolves with its answer, hiding it', async () => {
    const answer = store.showDialog('consent', { commands: ['ls'] });
    expect(store.isDialogVisible('consent')).toBe(true);
    expect(store.dialogProps('consent')).toEqual({ commands: ['ls'] });
    store.answerDialog('consent', 'trust');
    await expect(answer).resolves.toBe('trust');
    expect(store.isDialogVisible('consent')).toBe(false);
    expect(store.wasDialogShown('consent')).toBe(true);
  });

  it('resolves with the dismissed value when hidden without an answer, or when shown again', async () => {
    const first = store.showDialog('consent', {}, { dismissed: 'cancel' });
    const second = store.showDialog('consent', {}, { dismissed: 'cancel' });
    await expect(first).resolves.toBe('cancel');
    store.hideDialog('consent');
    await expect(second).resolves.toBe('cancel');
    await expect(Promise.race([store.showDialog('plain'), Promise.resolve('open')])).resolves.toBe('open');
    store.hideDialog('plain');
  });

  it('hands its props over as given: a ref inside them stays a ref', async () => {
    const { ref } = await import('vue');
    const center = { history: ref([1]) };
    store.showDialog('history', { center });
    expect(store.dialogProps('history').center.history.value).toEqual([1]);
    store.hideDialog('history');
  });

  it('knows nothing of a dialog never shown', () => {
    expect(store.isDialogVisible('about')).toBe(false);
    expect(store.wasDialogShown('about')).toBe(false);
    expect(store.dialogProps('about')).toEqual({});
    store.answerDialog('about', 1);
    expect(store.wasDialogShown('about')).toBe(false);
  });
});
