// Full-text search over a help catalogue: chapter titles, section titles and body text, one hit
// per place (chapter and section), best kinds first. Fast enough to rerun on every keystroke for a
// handful of chapters, so there is no index.
export const MAX_HITS = 60;
export const SNIPPET_CONTEXT = 52;

const RANK_CHAPTER = 0;
const RANK_SECTION = 1;
const RANK_BODY = 2;

const FRONT_MATTER = /^---\n[\s\S]*?\n---(?:\n|$)/;
const BLOCK_HEADING = /^(#{2,4})\s+(.*)$/;

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ', '#39': "'" };

// The searchable text of a block's Markdown, as a reader sees it: no code blocks or images, no
// embedded HTML tags (their text stays), no note fences, table delimiter rows or rules, links and
// inline code reduced to their text, no emphasis marks, table bars as spaces, white space collapsed.
export function plainBlockText(markdown) {
  return markdown
    .replace(/^(```|~~~)[^\n]*\n[\s\S]*?^\1[ \t]*$/gm, ' ')
    .replace(/!\[[^\]]*\]\([^)]*\)/g, ' ')
    // Inline code is taken as written; outside it, tags go and entities read as their characters.
    .replace(/`[^`]*`|<\/?[A-Za-z][^>]*>|&(amp|lt|gt|quot|apos|nbsp|#39);/g,
      (found, entity) => (found.startsWith('`') ? found : entity ? ENTITIES[entity] : ' '))
    .replace(/^:::[ \t]*(?:note\b)?|[ \t]*:::[ \t]*$/gm, ' ')
    // A table's delimiter row and a rule are markup alone.
    .replace(/^[ \t]*\|?(?:[ \t]*:?-{3,}:?[ \t]*\|?)+[ \t]*$/gm, ' ')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/^#{1,6}[ \t]+/gm, '')
    // Emphasis marks go; an underscore inside a word (ra_run, session_id) is part of it.
    .replace(/[*~]|(?<![A-Za-z0-9])_|_(?![A-Za-z0-9])/g, '')
    .replace(/\|/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

// A chapter cut at its "##" to "####" headings; each block knows the section it belongs to.
export function bodyBlocks(chapter) {
  const lines = chapter.markdown.replace(FRONT_MATTER, '').split('\n');
  const sectionByTitle = new Map(chapter.sections.map((s) => [s.title.trim().toLowerCase(), s]));
  const blocks = [];
  let current = { section: null, lines: [] };
  for (const line of lines) {
    const heading = BLOCK_HEADING.exec(line);
    if (heading) {
      blocks.push(current);
      current = { section: sectionByTitle.get(heading[2].trim().toLowerCase()) ?? null, lines: [] };
    }
    current.lines.push(line);
  }
  blocks.push(current);
  return blocks
    .map(({ section, lines: blockLines }) => ({ section, text: plainBlockText(blockLines.join('\n')) }))
    .filter((b) => b.text !== '');
}

// Up to SNIPPET_CONTEXT characters either side of the first occurrence, "…" where text was cut.
export function snippetAround(text, query) {
  const at = text.toLowerCase().indexOf(query.toLowerCase());
  if (at < 0) return '';
  const start = Math.max(0, at - SNIPPET_CONTEXT);
  const end = Math.min(text.length, at + query.length + SNIPPET_CONTEXT);
  return `${start > 0 ? '…' : ''}${text.slice(start, end).trim()}${end < text.length ? '…' : ''}`;
}

export function searchCatalog(catalog, searchText) {
  const query = String(searchText).trim().toLowerCase();
  if (!query) return [];
  const hits = [];
  const taken = new Set();
  const add = (chapter, section, rank, snippet) => {
    const place = `${chapter.id}\u0000${section?.id ?? ''}`;
    if (taken.has(place)) return;
    taken.add(place);
    hits.push({
      chapterId: chapter.id,
      sectionId: section?.id ?? null,
      chapterTitle: chapter.title,
      sectionTitle: section?.title ?? null,
      snippet,
      rank,
    });
  };
  for (const chapter of catalog) {
    if (chapter.title.toLowerCase().includes(query)) add(chapter, null, RANK_CHAPTER, chapter.title);
    for (const section of chapter.sections) {
      if (section.title.toLowerCase().includes(query)) add(chapter, section, RANK_SECTION, section.title);
    }
    for (const block of bodyBlocks(chapter)) {
      if (block.text.toLowerCase().includes(query)) add(chapter, block.section, RANK_BODY, snippetAround(block.text, query));
    }
  }
  // Array.prototype.sort is stable: catalogue order holds within a rank.
  return hits.sort((a, b) => a.rank - b.rank).slice(0, MAX_HITS);
}

// Splits `text` into parts for highlighting every case-insensitive occurrence of the query.
export function highlightParts(text, searchText) {
  const query = String(searchText).trim().toLowerCase();
  const source = String(text ?? '');
  if (!query) return [{ text: source, mark: false }];
  const parts = [];
  const lower = source.toLowerCase();
  let from = 0;
  for (let at = lower.indexOf(query); at >= 0; at = lower.indexOf(query, from)) {
    if (at > from) parts.push({ text: source.slice(from, at), mark: false });
    parts.push({ text: source.slice(at, at + query.length), mark: true });
    from = at + query.length;
  }
  if (from < source.length) parts.push({ text: source.slice(from), mark: false });
  return parts;
}
