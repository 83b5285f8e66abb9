import { describe, it, expect } from 'vitest';
import { reactive } from 'vue';
import { useDesigners } from '../../src/analysis/designer/useDesigners.js';
import { answerDialog, dialogProps } from '../../src/dialogs/dialogStore.js';

function setup() {
  const editor = { fields: reactive({ pattern: 'a(\\d+)', replacement: '$1', extraPatterns: ['x'] }) };
  return { editor, designers: useDesigners({ sessionId: () => 's1', editor }) };
}

describe('designers', () => {
  it('the regex designer writes back into the field it was opened on', async () => {
    const { editor, designers } = setup();
    const primary = designers.openRegex({ target: 'primary', text: 'a(\\d+)' });
    expect(dialogProps('regexDesigner')).toMatchObject({ initialPattern: 'a(\\d+)', previewOnly: false, sessionId: 's1' });
    answerDialog('regexDesigner', 'b(\\w+)');
    await primary;
    expect(editor.fields.pattern).toBe('b(\\w+)');
  });

  it('the replacement designer takes pattern and replacement together; cancelling changes nothing', async () => {
    const { editor, designers } = setup();
    const saved = designers.openReplacement();
    expect(dialogProps('replacementDesigner')).toMatchObject({ initialPattern: 'a(\\d+)', initialReplacement: '$1' });
    answerDialog('replacementDesigner', { pattern: '(\\w+)=(\\d+)', replacement: '$2' });
    await saved;
    expect(editor.fields).toMatchObject({ pattern: '(\\w+)=(\\d+)', replacement: '$2' });
    const cancelled = designers.openReplacement();
    answerDialog('replacementDesigner', null);
    await cancelled;
    expect(editor.fields.replacement).toBe('$2');
  });

  it('a preview ignores what the designer saves', async () => {
    const { designers } = setup();
    const preview = designers.open('regexDesigner', { initialPattern: 'x' }, true);
    answerDialog('regexDesigner', 'y');
    expect(await preview).toBeUndefined();
  });
});
