// @vitest-environment jsdom
import { describe, it, expect } from 'vitest';
import { $getRoot, $getSelection, $setSelection } from 'lexical';
import {
  createTemplateEditor, editorStateJson, htmlToEditorStateJson, insertTable, insertTextAtCaret, loadTemplateDocument,
  pasteHtml, returnFocusToEditor, trackSelection,
} from '../../src/reports/templateEditorCore.js';

function editorWith(doc) {
  const editor = createTemplateEditor();
  const selection = trackSelection(editor);
  loadTemplateDocument(editor, doc);
  return { editor, memory: selection.memory, root: () => JSON.parse(editorStateJson(editor)).root };
}

const textOf = (node) => (node.children ?? []).map((c) => c.text ?? textOf(c)).join('');

describe('template editor', () => {
  it('opens an older HTML template as rich text and answers editor state from then on', () => {
    const { root } = editorWith('<h2>Errors</h2><p>Seen <b>today</b></p><div class="report-column-layout"><p>left</p></div>');
    expect(root().children.map((n) => n.type)).toEqual(['heading', 'paragraph', 'layout-columns']);
    expect(root().children[0].tag).toBe('h2');
    expect(root().children[2].version).toBe(1);
  });

  it('reads stored editor state back as it was written', () => {
    const first = editorWith('<p>kept</p>');
    const again = editorWith(editorStateJson(first.editor));
    expect(editorStateJson(again.editor)).toBe(editorStateJson(first.editor));
  });

  it('inserts a token as plain text at the caret, also once the editor lost its selection', () => {
    const { editor, memory, root } = editorWith('<p>Count: items</p>');
    editor.update(() => $getRoot().getFirstChild().getFirstChild().select(7, 7), { discrete: true });
    insertTextAtCaret(editor, '{{report:date}} ', memory);
    editor.update(() => $setSelection(null), { discrete: true });
    insertTextAtCaret(editor, '{{report:time}} ', memory);
    expect(textOf(root().children[0])).toBe('Count: {{report:date}} {{report:time}} items');
  });

  it('gives the focus back to the editor once the menu that took it has let go, the caret after the tag', async () => {
    const { editor, memory } = editorWith('<p>Count: </p>');
    const root = document.createElement('div');
    root.contentEditable = 'true';
    root.tabIndex = 0;
    const menu = document.createElement('button');
    document.body.append(root, menu);
    editor.setRootElement(root);
    editor.update(() => $getRoot().selectEnd(), { discrete: true });
    menu.focus();
    insertTextAtCaret(editor, '{{report:date}}', memory);
    const focused = returnFocusToEditor(editor);
    menu.focus(); // the menu hands the focus back to its opener as it closes
    await focused;
    expect(document.activeElement).toBe(root);
    const caret = editor.getEditorState().read(() => {
      const { anchor } = $getSelection();
      return { text: anchor.getNode().getTextContent(), offset: anchor.offset };
    });
    expect(caret.text).toMatch(/^Count:\s?\{\{report:date\}\}$/);
    expect(caret.offset).toBe(caret.text.length);
    editor.setRootElement(null);
    root.remove();
    menu.remove();
  });

  it('inserts a 1 × 1 table as a single header cell holding an empty paragraph', () => {
    const { editor, memory, root } = editorWith('<p>x</p>');
    insertTable(editor, 1, 1, memory);
    const table = root().children.find((n) => n.type === 'table');
    expect(table.children).toHaveLength(1);
    expect(table.children[0].children).toHaveLength(1);
    const cell = table.children[0].children[0];
    expect(cell.headerState).not.toBe(0);
    expect(cell.children).toEqual([expect.objectContaining({ type: 'paragraph', children: [] })]);
  });

  it('pastes HTML without its scripts or event handlers', () => {
    const { editor, memory } = editorWith('<p></p>');
    pasteHtml(editor, '<p onclick="steal()">pasted<script>alert(1)</script></p>', memory);
    const json = editorStateJson(editor);
    expect(json).toContain('pasted');
    expect(json).not.toMatch(/alert|onclick|steal/);
  });

  it('converts an HTML template to editor state in an editor of its own', async () => {
    const json = JSON.parse(await htmlToEditorStateJson('<p>from <i>html</i></p>'));
    expect(textOf(json.root.children[0])).toBe('from html');
    expect(JSON.parse(await htmlToEditorStateJson('')).root.children[0].type).toBe('paragraph');
  });
});
