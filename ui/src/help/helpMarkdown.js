// The help chapters' Markdown dialect: GitHub-flavoured Markdown with raw HTML, headings that
// carry slug ids (so contents entries, in-page links and exported pages agree), "chapter:" links
// between chapters, external links that open outside the page, and NOTE blocks. The viewer and the
// static export render through the same function.
import { Marked } from 'marked';

// The id text of a heading: letters, digits, "_" and "-" only, words joined by one hyphen.
export function slugify(text) {
  const slug = String(text)
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9_\s-]/g, '')
    .replace(/\s+/g, '-')
    .replace(/-+/g, '-')
    .replace(/^-|-$/g, '');
  return slug || 'section';
}

// Hands out unique ids within one chapter: the first "setup" stays, the next is "setup-1", ….
export function createSlugger() {
  const seen = new Map();
  return (text) => {
    const slug = slugify(text);
    const count = seen.get(slug) ?? 0;
    seen.set(slug, count + 1);
    return count === 0 ? slug : `${slug}-${count}`;
  };
}

export const escapeHtml = (text) =>
  String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

const stripTags = (html) => String(html).replace(/<[^>]*>/g, '');

const CHAPTER_LINK = /^chapter:([^#]*)(?:#(.*))?$/;
const EXTERNAL_LINK = /^https?:/i;

// Splits a "chapter:{id}#{section}" target; null for any other target.
export function parseChapterLink(href) {
  const match = CHAPTER_LINK.exec(String(href));
  return match ? { chapterId: match[1], sectionId: match[2] ?? '' } : null;
}

function createMarked(nextId) {
  return new Marked({
    gfm: true,
    breaks: false,
    renderer: {
      heading({ depth, text }) {
        return `<h${depth} id="${escapeHtml(nextId(stripTags(text)))}">${text}</h${depth}>\n`;
      },
      link({ href, title, text }) {
        const titleAttr = title ? ` title="${String(title).replace(/"/g, '&quot;')}"` : '';
        const chapter = parseChapterLink(href);
        if (chapter) {
          const section = chapter.sectionId ? ` data-section-id="${escapeHtml(chapter.sectionId)}"` : '';
          return `<a href="${escapeHtml(href)}" class="help-chapter-link" data-chapter-id="${escapeHtml(chapter.chapterId)}"${section}${titleAttr}>${text}</a>`;
        }
        if (EXTERNAL_LINK.test(href)) {
          return `<a href="${escapeHtml(href)}" class="help-external-link" target="_blank" rel="noopener noreferrer"${titleAttr}>${text}</a>`;
        }
        return `<a href="${escapeHtml(href)}"${titleAttr}>${text}</a>`;
      },
    },
  });
}

const LEADING_TITLE = /^# [^\n]*\n(?:[ \t]*\n)*/;
const NOTE_BLOCK = /^::: note[ \t]*\n([\s\S]*?)\n:::[ \t]*$/gm;
const NOTE_LINE = /^::: note[ \t]+(.*?)[ \t]*:::[ \t]*$/gm;
const NOTE_PLACEHOLDER = /<!--help-note-(\d+)-->/g;

function noteTable(bodyHtml) {
  const single = /^<p>([\s\S]*)<\/p>\s*$/.exec(bodyHtml);
  const body = single && !single[1].includes('<p>') ? single[1] : `<div class="help-note-body-inner">${bodyHtml}</div>`;
  return (
    '<table class="help-note-table" role="note"><tbody><tr>' +
    '<td class="help-note-label-col"><strong>NOTE</strong></td>' +
    `<td class="help-note-body-col">${body}</td></tr></tbody></table>`
  );
}

// The chapter's body as HTML, without its leading title heading (the viewer and the export show
// the title themselves). Notes are rendered apart and put back after the main pass, so that a
// note's own blank lines cannot end the HTML block that holds it.
export function renderChapterMarkdown(markdown) {
  const marked = createMarked(createSlugger());
  const noteMarked = createMarked(createSlugger());
  const notes = [];
  const keep = (text) => {
    const trimmed = text.trim();
    if (!trimmed) return '';
    notes.push(noteTable(noteMarked.parse(trimmed)));
    return `\n<!--help-note-${notes.length - 1}-->\n`;
  };
  const source = String(markdown)
    .replace(LEADING_TITLE, '')
    .replace(NOTE_BLOCK, (_, text) => keep(text))
    .replace(NOTE_LINE, (_, text) => keep(text));
  return marked.parse(source).replace(NOTE_PLACEHOLDER, (_, index) => notes[Number(index)]);
}

const HEADING_LINE = /^(#{1,6})\s+(.+)$/;

// The contents entries of a chapter: its "##" to "#"×depth headings with the ids their rendered
// headings get. Deeper headings are not listed but still take their ids, as on the page.
export function sectionsOf(markdown, depth = 2) {
  const nextId = createSlugger();
  const sections = [];
  for (const line of String(markdown).replace(LEADING_TITLE, '').split('\n')) {
    const match = HEADING_LINE.exec(line);
    if (!match) continue;
    const title = match[2].trim();
    const id = nextId(stripTags(title));
    const level = match[1].length;
    if (level >= 2 && level <= depth) sections.push({ id, title, level });
  }
  return sections;
}
