// Search highlights inside rendered help HTML: every case-insensitive occurrence in the text
// nodes wrapped in <mark class="help-search-mark">, and removed again before the next search.
const MARK_CLASS = 'help-search-mark';
const SKIPPED = new Set(['SCRIPT', 'STYLE']);

export function clearHighlights(root) {
  for (const mark of root.querySelectorAll(`mark.${MARK_CLASS}`)) {
    mark.replaceWith(document.createTextNode(mark.textContent));
  }
  root.normalize();
}

export function highlightText(root, query) {
  const needle = query.toLowerCase();
  if (!needle) return;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => (SKIPPED.has(node.parentElement?.tagName) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  const nodes = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeValue.toLowerCase().includes(needle)) nodes.push(node);
  }
  for (const node of nodes) {
    const text = node.nodeValue;
    const lower = text.toLowerCase();
    const fragment = document.createDocumentFragment();
    let from = 0;
    for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, from)) {
      if (at > from) fragment.append(text.slice(from, at));
      const mark = document.createElement('mark');
      mark.className = MARK_CLASS;
      mark.textContent = text.slice(at, at + needle.length);
      fragment.append(mark);
      from = at + needle.length;
    }
    if (from < text.length) fragment.append(text.slice(from));
    node.replaceWith(fragment);
  }
}
