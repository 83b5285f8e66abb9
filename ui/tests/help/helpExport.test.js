import { describe, it, expect } from 'vitest';
import { buildHelpExport } from '../../src/help/helpExport.js';
import { buildCatalog } from '../../src/help/helpCatalog.js';

const options = { documentTitle: '  Test Docs ', cssBanner: '/* banner */', sanitize: (html) => html };
const catalog = buildCatalog({
  './c/one.md': '---\nid: one\ntitle: One & <Only>\norder: 1\n---\n# One\n\n## Café au lait\n\nSee [the second](chapter:features#2-1) and [it](chapter:features).\n\n<figure id="1-1"><img src="assets/one.png"><figcaption>x</figcaption></figure>\n<img src="./assets/two.png">\n',
  './c/features.md': '---\nid: features\ntitle: Features\norder: 2\n---\n# Features\n\nNo sections.\n',
});

describe('help export', () => {
  const files = buildHelpExport(catalog, options);
  const file = (path) => files.find((f) => f.relativePath === path).content;

  it('writes the stylesheet, contents, frame page and one page per chapter, in that order', () => {
    expect(files.map((f) => f.relativePath)).toEqual([
      'assets/help.css', 'toc.html', 'index.html', 'chapters/one.html', 'chapters/features.html', 'chapters/images-index.html',
    ]);
    expect(files.every((f) => f.base64 === false)).toBe(true);
    expect(file('assets/help.css').startsWith('/* banner */\n')).toBe(true);
    expect(file('index.html')).toContain('<title>Test Docs</title>');
    expect(file('index.html')).toContain('<iframe name="help_doc" src="chapters/one.html" title="Documentation content">');
  });

  it('links chapters to their exported pages and moves screenshots one folder up', () => {
    const page = file('chapters/one.html');
    expect(page).toContain('<a href="../chapters/features.html#2-1" class="help-chapter-link">the second</a>');
    expect(page).toContain('<a href="../chapters/features.html" class="help-chapter-link">it</a>');
    expect(page).not.toContain('data-chapter-id');
    expect(page).toContain('<img src="../assets/one.png">');
    expect(page).toContain('<img src="../assets/two.png">');
    expect(page).toContain('<h2 class="help-docs-chapter-title"><span class="help-docs-chapter-num">1.</span> One &amp; &lt;Only&gt;</h2>');
    expect(file('chapters/images-index.html')).toContain('<a href="../chapters/one.html#1-1" class="help-chapter-link">1-1</a>');
  });

  it('encodes section ids in contents addresses and gives sectionless chapters a spacer', () => {
    const toc = file('toc.html');
    expect(toc).toContain('href="chapters/one.html#caf-au-lait"');
    const odd = buildHelpExport([{ id: 'x', title: 'X', markdown: '# X\n', sections: [{ id: 'a b&c', title: 'T', level: 3 }] }], options);
    expect(odd[1].content).toContain('class="help-docs-nav-item help-docs-nav-section help-docs-nav-section--h3" href="chapters/x.html#a%20b%26c" target="help_doc" data-chapter-id="x" data-section-id="a b&amp;c"');
    expect(toc).toMatch(/<div class="help-docs-nav-chapter" data-chapter-id="features"><div class="help-docs-nav-chapter-row"><span class="help-docs-nav-toggle-spacer"><\/span>/);
    expect(toc).toContain('aria-label="Expand One &amp; &lt;Only&gt; sub-topics"');
  });

  it('fails on an unsafe chapter id, in the catalogue or in a link', () => {
    expect(() => buildHelpExport([{ id: 'a/b', title: 'A', markdown: '', sections: [] }], options)).toThrow('invalid help chapter id: a/b');
    const linking = [{ id: 'a', title: 'A', markdown: '[x](chapter:bad%20id)', sections: [] }];
    expect(() => buildHelpExport(linking, options)).toThrow('invalid help chapter id (unsafe characters): bad%20id');
  });
});
