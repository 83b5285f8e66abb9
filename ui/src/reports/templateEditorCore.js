// The rich-text editor of report templates without its screen: node set, theme, loading a stored
// document, inserting tokens and blocks, pasting sanitised HTML, and converting older HTML
// templates to editor state.
import {
  $createParagraphNode, $createTextNode, $getRoot, $getSelection, $insertNodes, $isRangeSelection, $setSelection,
  CLEAR_HISTORY_COMMAND, COMMAND_PRIORITY_HIGH, ElementNode, PASTE_COMMAND, createEditor,
} from 'lexical';
import { HeadingNode, QuoteNode } from '@lexical/rich-text';
import { ListItemNode, ListNode } from '@lexical/list';
import { $createTableNodeWithDimensions, TableCellNode, TableNode, TableRowNode } from '@lexical/table';
import { $generateHtmlFromNodes, $generateNodesFromDOM } from '@lexical/html';
import { $insertNodeToNearestRoot } from '@lexical/utils';
import { sanitizeHtml } from './sanitizeHtml.js';
import { withTimeout } from './withTimeout.js';

export const TEMPLATE_NAMESPACE = 'report-template';
export const PDF_EXPORT_NAMESPACE = 'hgt-lexical-pdf-export';
export const CONVERSION_TIMEOUT_MS = 5000;

// Two text columns: a block whose children flow into two CSS columns.
export class LayoutColumnsNode extends ElementNode {
  static getType() {
    return 'layout-columns';
  }

  static clone(node) {
    return new LayoutColumnsNode(node.__key);
  }

  createDOM() {
    const div = document.createElement('div');
    div.className = 'report-column-layout';
    div.style.columnCount = '2';
    div.style.columnGap = '24px';
    return div;
  }

  updateDOM() {
    return false;
  }

  exportDOM() {
    return { element: this.createDOM() };
  }

  static importDOM() {
    return {
      div: (element) => (element.classList?.contains('report-column-layout')
        ? { conversion: () => ({ node: $createLayoutColumnsNode() }), priority: 2 }
        : null),
    };
  }

  static importJSON(json) {
    return $createLayoutColumnsNode().updateFromJSON(json);
  }

  exportJSON() {
    return { ...super.exportJSON(), type: 'layout-columns', version: 1 };
  }
}

export const $createLayoutColumnsNode = () => new LayoutColumnsNode();

export const TEMPLATE_NODES = [
  HeadingNode, QuoteNode, ListNode, ListItemNode, TableNode, TableRowNode, TableCellNode, LayoutColumnsNode,
];

export const TEMPLATE_THEME = {
  paragraph: 'lex-p',
  heading: { h1: 'lex-h1', h2: 'lex-h2', h3: 'lex-h3' },
  quote: 'lex-quote',
  list: { ul: 'lex-ul', ol: 'lex-ol', listitem: 'lex-li', nested: { list: 'lex-nested-ul', listitem: 'lex-nested-li' } },
  table: 'lex-table',
  tableCell: 'lex-td',
  tableRow: 'lex-tr',
  text: {
    underline: 'lex-text-underline',
    strikethrough: 'lex-text-strikethrough',
    underlineStrikethrough: 'lex-text-underline-strikethrough',
  },
};

export function createTemplateEditor(namespace = TEMPLATE_NAMESPACE, onError = (e) => { throw e; }) {
  return createEditor({ namespace, nodes: TEMPLATE_NODES, theme: TEMPLATE_THEME, onError });
}

export const editorStateJson = (editor) => JSON.stringify(editor.getEditorState().toJSON());

export const editorHtml = (editor) => editor.getEditorState().read(() => $generateHtmlFromNodes(editor, null));

const parseHtml = (html) => new DOMParser().parseFromString(sanitizeHtml(html), 'text/html');

// Inside an update: the document replaced by the nodes of the HTML.
function $replaceWithHtml(editor, html) {
  const nodes = $generateNodesFromDOM(editor, parseHtml(html));
  const root = $getRoot();
  root.clear();
  root.select();
  $insertNodes(nodes);
  if (root.getChildrenSize() === 0) root.append($createParagraphNode());
}

// A stored template: editor-state JSON, or older (or unreadable) text imported as sanitised HTML.
// The undo history starts afresh.
export function loadTemplateDocument(editor, text) {
  const trimmed = String(text ?? '').trim();
  let loaded = false;
  if (trimmed.startsWith('{')) {
    try {
      editor.setEditorState(editor.parseEditorState(trimmed));
      loaded = true;
    } catch {
      // Imported as HTML below.
    }
  }
  if (!loaded) editor.update(() => $replaceWithHtml(editor, trimmed === '' ? '<p></p>' : trimmed), { discrete: true });
  editor.dispatchCommand(CLEAR_HISTORY_COMMAND, undefined);
}

// An older HTML template as editor-state JSON text, converted by an editor of its own.
export function htmlToEditorStateJson(html, timeoutMs = CONVERSION_TIMEOUT_MS) {
  const conversion = new Promise((resolve, reject) => {
    const editor = createTemplateEditor(PDF_EXPORT_NAMESPACE, reject);
    const source = String(html ?? '').trim() === '' ? '<p></p>' : html;
    editor.update(() => $replaceWithHtml(editor, source), { onUpdate: () => resolve(editorStateJson(editor)) });
  });
  return withTimeout(conversion, timeoutMs, 'EditorState reconstruction timed out');
}

// Keeps the last caret of the document, so that toolbar menus and dialogs, which take the focus,
// still insert where the user was.
export function trackSelection(editor) {
  const memory = { last: null };
  const stop = editor.registerUpdateListener(({ editorState }) => {
    editorState.read(() => {
      const selection = $getSelection();
      if ($isRangeSelection(selection)) memory.last = selection.clone();
    });
  });
  return { memory, stop };
}

// Inside an update: the current range selection, else the remembered one, else the document's end.
function $selectionForInsert(memory) {
  let selection = $getSelection();
  if ($isRangeSelection(selection)) return selection;
  if (memory?.last) {
    try {
      $setSelection(memory.last.clone());
      selection = $getSelection();
      if ($isRangeSelection(selection) && selection.anchor.getNode().isAttached()) return selection;
    } catch {
      // The remembered place is gone; fall back to the end.
    }
  }
  const root = $getRoot();
  if (!root.getLastChild()) root.append($createParagraphNode());
  root.selectEnd();
  return $getSelection();
}

// The keyboard back to the editor, the caret where the last insertion left it. Deferred: the menu
// or dialog that took the focus hands it back to its opener as it closes.
export function returnFocusToEditor(editor) {
  return new Promise((resolve) => {
    setTimeout(() => editor.focus(resolve), 0);
  });
}

// Plain text at the caret.
export function insertTextAtCaret(editor, text, memory) {
  editor.update(() => $selectionForInsert(memory).insertText(text), { discrete: true });
}

// A block at the caret, splitting the caret's block.
function insertBlock(editor, makeNode, memory) {
  editor.update(() => {
    $selectionForInsert(memory);
    $insertNodeToNearestRoot(makeNode());
  }, { discrete: true });
}

// A paragraph holding a zero-width space with a style of its own (rules and page breaks).
export const HORIZONTAL_RULE_STYLE =
  'border:none;border-top:2px solid var(--qv-text-dim);height:0;margin:0.65em 0;padding:0;line-height:0';
export const PAGE_BREAK_STYLE =
  'page-break-after:always;break-after:page;height:0;margin:0;padding:0;line-height:0;overflow:hidden;font-size:0';

export function insertStyledBreak(editor, style, memory) {
  insertBlock(editor, () => {
    const paragraph = $createParagraphNode();
    paragraph.setStyle(style);
    paragraph.append($createTextNode('\u200b').setStyle(style));
    return paragraph;
  }, memory);
}

// A table whose first row is a header row, each cell holding an empty paragraph.
export function insertTable(editor, rows, columns, memory) {
  insertBlock(editor, () => $createTableNodeWithDimensions(rows, columns, { rows: true, columns: false }), memory);
}

// Pasted HTML is sanitised before it becomes nodes; plain text pastes as the editor does it.
export function registerSanitisedPaste(editor) {
  return editor.registerCommand(PASTE_COMMAND, (event) => {
    const html = event?.clipboardData?.getData?.('text/html');
    if (!html) return false;
    event.preventDefault();
    pasteHtml(editor, html);
    return true;
  }, COMMAND_PRIORITY_HIGH);
}

export function pasteHtml(editor, html, memory) {
  editor.update(() => {
    const nodes = $generateNodesFromDOM(editor, parseHtml(html));
    $selectionForInsert(memory);
    $insertNodes(nodes);
  }, { discrete: true });
}
