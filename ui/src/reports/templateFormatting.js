// The template editor's toolbar actions on the selection, and what the toolbar shows for it.
import {
  $createParagraphNode, $getSelection, $isElementNode, $isRangeSelection, $isRootOrShadowRoot,
} from 'lexical';
import { $createHeadingNode, $isHeadingNode } from '@lexical/rich-text';
import {
  $isListNode, INSERT_ORDERED_LIST_COMMAND, INSERT_UNORDERED_LIST_COMMAND, ListNode, REMOVE_LIST_COMMAND,
} from '@lexical/list';
import { $patchStyleText, $setBlocksType } from '@lexical/selection';
import { $findMatchingParent, $getNearestNodeOfType } from '@lexical/utils';

export const BLOCK_TYPES = [
  { label: 'Normal', value: 'paragraph' },
  { label: 'Heading 1', value: 'h1' },
  { label: 'Heading 2', value: 'h2' },
  { label: 'Heading 3', value: 'h3' },
  { label: 'Bullet list', value: 'bullet' },
  { label: 'Numbered list', value: 'number' },
];

export const FONT_FAMILIES = [
  { label: 'System', value: 'system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif' },
  { label: 'Arial', value: 'Arial, Helvetica, sans-serif' },
  { label: 'Georgia', value: 'Georgia, serif' },
  { label: 'Times New Roman', value: '"Times New Roman", Times, serif' },
  { label: 'Courier New', value: '"Courier New", monospace' },
  { label: 'Verdana', value: 'Verdana, sans-serif' },
];

export const SWATCHES = [
  '#c0392b', '#e67e22', '#f1c40f', '#27ae60', '#1abc9c', '#2980b9', '#8e44ad', '#2c3e50',
  '#e74c3c', '#f39c12', '#f9ca24', '#2ecc71', '#00cec9', '#3498db', '#9b59b6', '#7f8c8d',
  '#922b21', '#784212', '#9b7d10', '#1e8449', '#117a65', '#1a5276', '#512e5f', '#17202a',
  '#f5b7b1', '#fad7a0', '#fdf2b8', '#d5f5e3', '#d1f2eb', '#d6eaf8', '#e8daef', '#ffffff',
];

export const FONT_SIZE_RANGE = { min: 8, max: 999 };

const HEADING_STYLES = {
  h1: { 'font-size': '1.75rem', 'font-weight': '700', 'line-height': '1.25', 'letter-spacing': '-0.02em' },
  h2: { 'font-size': '1.45rem', 'font-weight': '700', 'line-height': '1.3', 'letter-spacing': '-0.01em' },
  h3: { 'font-size': '1.2rem', 'font-weight': '700', 'line-height': '1.35', 'letter-spacing': null },
};

// CSS declarations on the selected text.
export function patchSelectionStyle(editor, patch) {
  editor.update(() => {
    const selection = $getSelection();
    if ($isRangeSelection(selection)) $patchStyleText(selection, patch);
  });
}

function $selectionInList() {
  const selection = $getSelection();
  if (!$isRangeSelection(selection)) return false;
  return $getNearestNodeOfType(selection.anchor.getNode(), ListNode) !== null;
}

export function applyBlockType(editor, type, fontSizePx) {
  if (type === 'bullet' || type === 'number') {
    if (editor.getEditorState().read($selectionInList)) editor.dispatchCommand(REMOVE_LIST_COMMAND, undefined);
    editor.dispatchCommand(type === 'bullet' ? INSERT_UNORDERED_LIST_COMMAND : INSERT_ORDERED_LIST_COMMAND, undefined);
    return;
  }
  editor.update(() => {
    const selection = $getSelection();
    if (!$isRangeSelection(selection)) return;
    if (type === 'paragraph') {
      $setBlocksType(selection, () => $createParagraphNode());
      $patchStyleText(selection, { 'font-size': `${fontSizePx}px`, 'line-height': '1.45', 'letter-spacing': 'normal' });
    } else {
      $setBlocksType(selection, () => $createHeadingNode(type));
      $patchStyleText(selection, HEADING_STYLES[type]);
    }
  });
}

// {blockType, alignment} of the selection, read inside `editorState.read`.
export function $selectionBlockState() {
  const selection = $getSelection();
  if (!$isRangeSelection(selection)) return null;
  const anchor = selection.anchor.getNode();
  const block = $findMatchingParent(anchor, (n) => {
    const parent = n.getParent();
    return parent !== null && $isRootOrShadowRoot(parent);
  }) ?? anchor;
  const list = $getNearestNodeOfType(anchor, ListNode);
  let blockType = 'paragraph';
  if ($isListNode(list)) blockType = list.getListType() === 'number' ? 'number' : 'bullet';
  else if ($isHeadingNode(block)) blockType = block.getTag();
  const element = $isElementNode(anchor) ? anchor : anchor.getParent();
  return { blockType, alignment: element?.getFormatType?.() || 'left' };
}
