// The exported help site's stylesheet: the frame page, the contents page (the viewer's contents
// tree in plain CSS) and the chapter pages.
export const HELP_EXPORT_CSS = `*, *::before, *::after { box-sizing: border-box; }
html, body { height: 100%; margin: 0; padding: 0; }
body {
  font-family: system-ui, -apple-system, "Segoe UI", Roboto, Ubuntu, Cantarell, "Noto Sans", sans-serif;
  color: #1e293b;
  background: #ffffff;
}

/* Frame page */
.help-export-layout { display: flex; flex-direction: row; height: 100%; }
.help-export-nav-col {
  display: flex; flex-direction: column; width: 22%; min-width: 160px; max-width: 75vw;
  background: #eef2f7; border-right: 1px solid #cbd5e1;
}
.help-export-doc-col { display: flex; flex-direction: column; flex: 1; min-width: 180px; }
.help-export-pane-title {
  font-weight: bold; text-transform: uppercase; font-size: 0.8rem; color: #475569;
  background: #e2e8f0; border-bottom: 1px solid #cbd5e1; padding: 6px 10px;
}
.help-export-nav-col iframe, .help-export-doc-col iframe { flex: 1; width: 100%; border: 0; }
.help-export-resize { width: 5px; flex: none; background: #94a3b8; cursor: col-resize; }
.help-export-resize:hover, .help-export-resize.dragging { filter: brightness(0.85); }
.help-export-resize-overlay { position: fixed; inset: 0; z-index: 9999; cursor: col-resize; }

/* Contents page */
.help-docs-nav-panel { min-height: 100%; background: #eef2f7; padding: 8px; }
.help-docs-nav-title {
  margin: 4px 6px 8px; font-size: 0.75rem; font-weight: bold; text-transform: uppercase; color: #475569;
}
.help-docs-nav-chapter-row { display: flex; align-items: center; gap: 2px; }
.help-docs-nav-toggle, .help-docs-nav-toggle-spacer { flex: none; width: 20px; height: 20px; }
.help-docs-nav-toggle {
  border: 0; background: transparent; padding: 0; cursor: pointer; color: #475569; font-size: 0.65rem;
}
.help-docs-nav-chevron::before { content: "\\25B6"; }
.help-docs-nav-chapter.expanded .help-docs-nav-chevron::before { content: "\\25BC"; }
.help-docs-nav-sections { display: none; margin: 2px 0 6px 18px; padding-left: 6px; border-left: 1px solid #cbd5e1; }
.help-docs-nav-chapter.expanded .help-docs-nav-sections { display: block; }
.help-docs-nav-item {
  display: block; flex: 1; padding: 4px 8px; border-radius: 4px; color: #1e293b; text-decoration: none;
  font-size: 0.88rem;
}
.help-docs-nav-item:hover { background: rgba(37, 99, 235, 0.1); }
.help-docs-nav-item.active { background: rgba(37, 99, 235, 0.18); font-weight: bold; }
.help-docs-nav-chapter-num { color: #64748b; }
.help-docs-nav-section--h3 { padding-left: 1.5rem; }
.help-docs-nav-section--h4 { padding-left: 2.5rem; }

/* Chapter pages */
.help-docs-chapter-page { display: flex; flex-direction: column; height: 100%; }
.help-docs-chapter-title { margin: 0; padding: 12px 20px 8px; font-size: 1.15rem; font-weight: bold; }
.help-docs-chapter-num { opacity: 0.55; }
.help-doc-content { flex: 1; overflow: auto; padding: 0 20px 24px; font-size: 0.92rem; line-height: 1.55; }
.help-doc-content h2 { font-size: 1.15rem; }
.help-doc-content h3 { font-size: 1.02rem; }
.help-doc-content h4 { font-size: 0.95rem; }
.help-doc-content a { color: #2563eb; text-decoration: underline; }
.help-doc-content code {
  font-family: ui-monospace, "JetBrains Mono", "DejaVu Sans Mono", Menlo, Consolas, monospace;
  background: rgba(15, 23, 42, 0.06); padding: 0 3px; border-radius: 3px;
}
.help-doc-content pre { border: 1px solid #cbd5e1; background: #f1f5f9; padding: 8px 10px; overflow: auto; }
.help-doc-content pre code { background: transparent; padding: 0; }
.help-doc-content img { display: block; max-width: 100%; height: auto; border: 1px solid #cbd5e1; border-radius: 4px; }
.help-doc-content figure { margin: 16px 0; }
.help-doc-content figcaption { font-size: 0.85rem; color: #64748b; margin-top: 4px; }
.help-doc-content table { width: 100%; border-collapse: collapse; margin: 10px 0; }
.help-doc-content th, .help-doc-content td { border: 1px solid #cbd5e1; padding: 4px 8px; text-align: left; }
.help-doc-content th { background: #f1f5f9; }
.help-doc-content blockquote { margin: 10px 0; padding: 2px 12px; border-left: 3px solid #2563eb; }

/* NOTE blocks */
.help-doc-content table.help-note-table { width: 100%; border: 0; border-top: 2px solid var(--help-note-accent, #2563eb); border-bottom: 2px solid var(--help-note-accent, #2563eb); }
.help-doc-content table.help-note-table td { border: 0; vertical-align: top; }
.help-doc-content td.help-note-label-col { width: 50px; color: var(--help-note-label, #dc2626); }
.help-note-body-col > :first-child, .help-note-body-inner > :first-child { margin-top: 0; }
.help-note-body-col > :last-child, .help-note-body-inner > :last-child { margin-bottom: 0; }
`;
