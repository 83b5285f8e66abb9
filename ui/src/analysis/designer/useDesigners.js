// The regex and replacement designers as the analysis tab opens them: from the node editor they
// write back into the field they were opened on; as a preview their save is ignored.
import { showDialog } from '../../dialogs/dialogStore.js';
import { patternFieldOf } from '../editor/editorFields.js';

// ctx: sessionId(); editor (useNodeEditor).
export function useDesigners(ctx) {
  async function open(name, dialogProps, previewOnly = false) {
    const saved = await showDialog(name, { initialExampleText: '', ...dialogProps, previewOnly, sessionId: ctx.sessionId() });
    return previewOnly ? undefined : saved;
  }

  async function openRegex({ target, text }) {
    const pattern = await open('regexDesigner', { initialPattern: text });
    if (typeof pattern === 'string') patternFieldOf(ctx.editor.fields, target).set(pattern);
  }

  async function openReplacement() {
    const { fields } = ctx.editor;
    const saved = await open('replacementDesigner', { initialPattern: fields.pattern, initialReplacement: fields.replacement });
    if (!saved) return;
    fields.pattern = saved.pattern;
    fields.replacement = saved.replacement;
  }

  return { open, openRegex, openReplacement };
}
