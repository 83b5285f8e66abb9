// The help catalogue as a static web site that opens in any browser: a frame page with a
// resizable contents column, the contents page, one page per chapter and a stylesheet. Pure: the
// caller adds the screenshots and writes the files.
import { escapeHtml, parseChapterLink, renderChapterMarkdown } from './helpMarkdown.js';
import { validateChapterId } from './helpCatalog.js';
import { HELP_EXPORT_CSS } from './helpExportStyles.js';

const pageName = (id) => `${validateChapterId(id)}.html`;

function page({ title, stylesheet, body }) {
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title>
<link rel="stylesheet" href="${stylesheet}">
</head>
<body>
${body}
</body>
</html>
`;
}

// Chapter links become links between the exported pages; screenshot sources move one folder up.
export function exportChapterHtml(html) {
  return html
    .replace(/<a\b([^>]*)>/gi, (tag, attrs) => {
      const href = /\bhref="([^"]*)"/i.exec(attrs);
      const link = href && parseChapterLink(href[1].replace(/&amp;/g, '&'));
      if (!link) return tag;
      const anchor = link.sectionId ? `#${link.sectionId}` : '';
      const rest = attrs.replace(/\s(?:href|class|data-chapter-id|data-section-id)="[^"]*"/gi, '');
      return `<a href="${escapeHtml(`../chapters/${pageName(link.chapterId)}${anchor}`)}" class="help-chapter-link"${rest}>`;
    })
    .replace(/(<img\b[^>]*?\bsrc\s*=\s*)(["'])(?:\.\/)?assets\//gi, '$1$2../assets/');
}

const TOC_SCRIPT = `<script>
(function () {
  function setExpanded(block, on) {
    block.classList.toggle('expanded', on);
    var toggle = block.querySelector('.help-docs-nav-toggle');
    if (!toggle) return;
    var link = block.querySelector('.help-docs-nav-chapter-btn');
    var name = (link && link.textContent.trim()) || 'chapter';
    toggle.setAttribute('aria-expanded', on ? 'true' : 'false');
    toggle.setAttribute('aria-label', (on ? 'Collapse ' : 'Expand ') + name + ' sub-topics');
  }
  document.querySelectorAll('.help-docs-nav-toggle').forEach(function (toggle) {
    toggle.addEventListener('click', function () {
      var block = toggle.closest('.help-docs-nav-chapter');
      setExpanded(block, !block.classList.contains('expanded'));
    });
  });
  document.querySelectorAll('a.help-docs-nav-item').forEach(function (link) {
    link.addEventListener('click', function () {
      document.querySelectorAll('a.help-docs-nav-item').forEach(function (other) { other.classList.remove('active'); });
      link.classList.add('active');
      var block = link.closest('.help-docs-nav-chapter');
      if (block && (link.classList.contains('help-docs-nav-section') || block.querySelector('.help-docs-nav-toggle'))) {
        setExpanded(block, true);
      }
    });
  });
})();
</script>`;

function tocChapter(chapter, number) {
  const id = escapeHtml(chapter.id);
  const file = pageName(chapter.id);
  const title = escapeHtml(chapter.title);
  const toggle = chapter.sections.length
    ? `<button type="button" class="help-docs-nav-toggle" aria-expanded="false" aria-label="Expand ${title} sub-topics"><span class="help-docs-nav-chevron"></span></button>`
    : '<span class="help-docs-nav-toggle-spacer"></span>';
  const row = `<div class="help-docs-nav-chapter-row">${toggle}<a class="help-docs-nav-item help-docs-nav-chapter-btn" href="chapters/${escapeHtml(file)}" target="help_doc" data-chapter-id="${id}"><span class="help-docs-nav-chapter-num" aria-hidden="true">${number}.</span> ${title}</a></div>`;
  const sections = chapter.sections.length
    ? `<div class="help-docs-nav-sections">${chapter.sections
      .map((s) => {
        const level = s.level > 2 ? ` help-docs-nav-section--h${s.level}` : '';
        const href = `chapters/${file}#${encodeURIComponent(s.id)}`;
        return `<a class="help-docs-nav-item help-docs-nav-section${level}" href="${escapeHtml(href)}" target="help_doc" data-chapter-id="${id}" data-section-id="${escapeHtml(s.id)}">${escapeHtml(s.title)}</a>`;
      })
      .join('\n')}</div>`
    : '';
  return `<div class="help-docs-nav-chapter" data-chapter-id="${id}">${row}${sections}</div>`;
}

function tocPage(catalog) {
  const chapters = catalog.map((c, i) => tocChapter(c, i + 1)).join('\n');
  return page({
    title: 'Contents',
    stylesheet: 'assets/help.css',
    body: `<div class="help-docs-nav-panel"><p class="help-docs-nav-title">Contents</p><nav class="help-docs-nav" aria-label="Help topics">
${chapters}
</nav></div>
${TOC_SCRIPT}`,
  });
}

const FRAME_SCRIPT = `<script>
(function () {
  var KEY = 'helpDocNavLeftWidth';
  var nav = document.getElementById('navCol');
  var handle = document.getElementById('resizeHandle');
  try { var saved = localStorage.getItem(KEY); if (saved) nav.style.width = saved; } catch (e) { /* no storage */ }
  handle.addEventListener('mousedown', function (down) {
    down.preventDefault();
    var startX = down.clientX;
    var startWidth = nav.getBoundingClientRect().width;
    var overlay = document.createElement('div');
    overlay.className = 'help-export-resize-overlay';
    document.body.appendChild(overlay);
    handle.classList.add('dragging');
    document.body.style.userSelect = 'none';
    function move(e) {
      var width = Math.max(160, Math.min(window.innerWidth - 185, startWidth + e.clientX - startX));
      nav.style.width = width + 'px';
    }
    function up() {
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
      handle.classList.remove('dragging');
      overlay.remove();
      document.body.style.userSelect = '';
      try { localStorage.setItem(KEY, nav.style.width); } catch (e) { /* no storage */ }
    }
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
  });
})();
</script>`;

function framePage(catalog, documentTitle) {
  const first = catalog.length ? `chapters/${pageName(catalog[0].id)}` : '';
  return page({
    title: documentTitle,
    stylesheet: 'assets/help.css',
    body: `<div class="help-export-layout">
<div class="help-export-nav-col" id="navCol"><div class="help-export-pane-title">Contents</div><iframe name="help_toc" src="toc.html" title="Documentation contents"></iframe></div>
<div class="help-export-resize" id="resizeHandle" title="Drag to resize"></div>
<div class="help-export-doc-col"><div class="help-export-pane-title">Documentation</div><iframe name="help_doc" src="${escapeHtml(first)}" title="Documentation content"></iframe></div>
</div>
${FRAME_SCRIPT}`,
  });
}

function chapterPage(chapter, number, sanitize) {
  const html = sanitize(exportChapterHtml(renderChapterMarkdown(chapter.markdown)));
  return page({
    title: chapter.title,
    stylesheet: '../assets/help.css',
    body: `<div class="help-docs-chapter-page"><h2 class="help-docs-chapter-title"><span class="help-docs-chapter-num">${number}.</span> ${escapeHtml(chapter.title)}</h2>
<article class="help-doc-content doc-content">
${html}
</article></div>`,
  });
}

// The export files, stylesheet first, then the contents page, the frame page and the chapters.
export function buildHelpExport(catalog, { documentTitle, cssBanner, sanitize }) {
  catalog.forEach((c) => validateChapterId(c.id));
  const files = [
    { relativePath: 'assets/help.css', content: `${cssBanner}\n${HELP_EXPORT_CSS}` },
    { relativePath: 'toc.html', content: tocPage(catalog) },
    { relativePath: 'index.html', content: framePage(catalog, String(documentTitle).trim()) },
  ];
  catalog.forEach((chapter, index) => {
    files.push({ relativePath: `chapters/${pageName(chapter.id)}`, content: chapterPage(chapter, index + 1, sanitize) });
  });
  return files.map((f) => ({ ...f, base64: false }));
}
