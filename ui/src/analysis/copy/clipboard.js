// Clipboard writes: through the core first, then through the page's own clipboard, then through
// the page's copy command on an off-screen element.
import { writeClipboardHtml, writeClipboardText } from '../../bridge/fileCommands.js';
import { errorText } from '../../bridge/invoke.js';

// The core refuses text above its clipboard cap. The page's own ways cannot carry it either: an
// off-screen element of that size freezes the window for minutes and then fails anyway, so the
// core's reason is the answer.
function rethrowRefusedSize(e) {
  if (/too large for the clipboard/i.test(errorText(e))) throw new Error(errorText(e));
}

function offScreen(element) {
  element.style.position = 'fixed';
  element.style.left = '-10000px';
  element.style.top = '0';
  document.body.appendChild(element);
  return element;
}

function copyCommand(prepare) {
  if (typeof document === 'undefined') return false;
  let element = null;
  try {
    element = prepare();
    return document.execCommand('copy') === true;
  } catch {
    return false;
  } finally {
    element?.remove();
  }
}

function copyPlainThroughPage(text) {
  return copyCommand(() => {
    const field = offScreen(document.createElement('textarea'));
    field.value = text;
    field.readOnly = true;
    field.select();
    return field;
  });
}

function copyHtmlThroughPage(html) {
  return copyCommand(() => {
    const holder = offScreen(document.createElement('div'));
    holder.contentEditable = 'true';
    holder.innerHTML = html;
    const range = document.createRange();
    range.selectNodeContents(holder);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    return holder;
  });
}

// Empty text copies nothing. Rejects with "Clipboard write blocked" when every way failed.
export async function copyPlainText(text) {
  if (text === undefined || text === null || text === '') return;
  try {
    await writeClipboardText(text);
  } catch (e) {
    rethrowRefusedSize(e);
    if (!copyPlainThroughPage(text)) throw new Error('Clipboard write blocked');
  }
}

// HTML with its plain-text alternative. Rejects with "Clipboard HTML write blocked".
export async function copyHtml(html, plainText) {
  try {
    await writeClipboardHtml(html, plainText);
    return;
  } catch (e) {
    rethrowRefusedSize(e);
    // The page's clipboard below.
  }
  try {
    await navigator.clipboard.writeText(plainText || html);
    return;
  } catch {
    // The copy command below.
  }
  if (!copyHtmlThroughPage(html)) throw new Error('Clipboard HTML write blocked');
}
