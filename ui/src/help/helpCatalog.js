// The help catalogue: chapter files (Markdown with an optional front-matter block) turned into
// ordered chapter records with their contents entries, plus a generated Images Index chapter that
// lists every captioned screenshot.
import { sectionsOf } from './helpMarkdown.js';

export const IMAGES_INDEX_ID = 'images-index';
const DEFAULT_ORDER = 999;
const NOT_CHAPTERS = new Set(['readme.md', 'images-index.md']);
const SAFE_ID = /^[A-Za-z0-9][A-Za-z0-9._-]*$/;

// A chapter id names a page of the export, so it must be a plain file-name part.
export function validateChapterId(id) {
  if (!id || /[/\\\0]/.test(id) || id.includes('..')) throw new Error(`invalid help chapter id: ${id}`);
  if (!SAFE_ID.test(id)) throw new Error(`invalid help chapter id (unsafe characters): ${id}`);
  return id;
}

export const fileNameOf = (path) => String(path).replace(/\\/g, '/').split('/').pop();

// {meta, body}: the "key: value" lines of a leading "---" block, and the text after it.
export function splitFrontMatter(text) {
  const lines = text.split('\n');
  const close = lines[0] === '---' ? lines.indexOf('---', 1) : -1;
  if (close < 0) return { meta: {}, body: text };
  const meta = {};
  for (const line of lines.slice(1, close)) {
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const key = line.slice(0, colon).trim();
    if (key) meta[key] = line.slice(colon + 1).trim();
  }
  return { meta, body: lines.slice(close + 1).join('\n') };
}

function leadingInteger(text) {
  const match = /^[+-]?\d+/.exec(String(text ?? '').trim());
  return match ? Number.parseInt(match[0], 10) : null;
}

// The chapter record of one file, or null when the file is not a chapter.
export function readChapterFile(path, text) {
  const filename = fileNameOf(path);
  if (NOT_CHAPTERS.has(filename.toLowerCase())) return null;
  const { meta, body } = splitFrontMatter(String(text).replace(/^\uFEFF/, '').replace(/\r\n/g, '\n'));
  const base = filename.replace(/\.md$/i, '');
  const id = validateChapterId((meta.id ?? '').trim() || base);
  if (id === IMAGES_INDEX_ID) return null;
  const depth = Math.min(4, Math.max(2, leadingInteger(meta.toc_depth) ?? 2));
  const markdown = body.replace(/^\s+/, '');
  return {
    id,
    title: (meta.title ?? '').trim() || base.replace(/-/g, ' '),
    order: leadingInteger(meta.order) ?? DEFAULT_ORDER,
    filename,
    markdown,
    sections: String(meta.toc ?? '').trim().toLowerCase() === 'false' ? [] : sectionsOf(markdown, depth),
  };
}

const attribute = (tag, name) => {
  const match = new RegExp(`\\b${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`, 'i').exec(tag);
  return match ? (match[1] ?? match[2]) : null;
};

const ENTITIES = { '&nbsp;': ' ', '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"' };

function captionTextOf(captionHtml, id) {
  const text = captionHtml
    .replace(/^<(b|strong)>\s*Image(?:\s+[\w.-]+)?\s*:\s*<\/\1>/i, '')
    .replace(/<[^>]*>/g, ' ')
    .replace(/&(?:nbsp|amp|lt|gt|quot);/gi, (e) => ENTITIES[e.toLowerCase()])
    .replace(/\s+/g, ' ')
    .replace(/ ([,.;:])/g, '$1')
    .trim();
  return text || id;
}

// Every <figure id="…"> of the chapters, in chapter order and then by serial number.
export function collectFigures(chapters) {
  const figures = [];
  chapters.forEach((chapter, index) => {
    for (const match of chapter.markdown.matchAll(/<figure\b([^>]*)>([\s\S]*?)<\/figure>/gi)) {
      const id = (attribute(match[1], 'id') ?? '').trim();
      if (!id) continue;
      const caption = /<figcaption\b[^>]*>([\s\S]*?)<\/figcaption>/i.exec(match[2]);
      const captionHtml = (caption?.[1] ?? '').replace(/\s+/g, ' ').trim() || '<i>No caption</i>';
      const img = /<img\b[^>]*>/i.exec(match[2]);
      figures.push({
        id,
        chapterId: chapter.id,
        chapterTitle: chapter.title,
        chapterNumber: index + 1,
        captionHtml,
        captionText: captionTextOf(captionHtml, id),
        src: (img && attribute(img[0], 'src')) ?? '',
      });
    }
  });
  const serial = (id) => {
    const dash = id.indexOf('-');
    return dash < 0 ? 0 : Number.parseInt(id.slice(dash + 1), 10) || 0;
  };
  return figures.sort((a, b) => a.chapterNumber - b.chapterNumber || serial(a.id) - serial(b.id) || a.id.localeCompare(b.id));
}

const tableCell = (text) => String(text).replace(/\|/g, '\\|').replace(/\r?\n/g, ' ');

export function imagesIndexMarkdown(figures) {
  const rows = figures.length
    ? figures.map((f) => `| [${f.id}](chapter:${f.chapterId}#${f.id}) | ${f.chapterNumber}. [${tableCell(f.chapterTitle)}](chapter:${f.chapterId}) | ${tableCell(f.captionText)} |`)
    : ['| — | — | No screenshots found. |'];
  return [
    '# Images Index',
    '',
    'This index lists every screenshot in the documentation. Image IDs use the form',
    '`<chapter>-<serial>` (for example **2-1** is the first image in chapter 2).',
    'Click an ID to open that chapter and scroll to the image.',
    '',
    '| ID | Chapter | Caption |',
    '|----|---------|---------|',
    ...rows,
    '',
  ].join('\n');
}

// `files` maps source paths to chapter texts.
export function buildCatalog(files) {
  const chapters = Object.entries(files)
    .map(([path, text]) => readChapterFile(path, text))
    .filter(Boolean)
    .sort((a, b) => a.order - b.order || a.title.localeCompare(b.title));
  chapters.push({
    id: IMAGES_INDEX_ID,
    title: 'Images Index',
    order: 9999,
    filename: 'images-index.generated.md',
    markdown: imagesIndexMarkdown(collectFigures(chapters)),
    sections: [],
  });
  return chapters;
}

// Points "assets/{file}" image sources at the served address of that screenshot, where known.
export function rewriteImageSources(html, imageMap) {
  return html.replace(/(<img\b[^>]*?\bsrc\s*=\s*)(["'])(?:\.\/)?assets\/([^"']+)\2/gi, (whole, head, quote, file) =>
    imageMap[file] ? `${head}${quote}${imageMap[file]}${quote}` : whole);
}
