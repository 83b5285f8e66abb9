import { describe, it, expect } from 'vitest';
import { buildCatalog, readChapterFile, validateChapterId, rewriteImageSources } from '../../src/help/helpCatalog.js';

describe('help chapter ids', () => {
  it.each(['features', 'a.b_c-9', 'X1'])('accepts %j', (id) => {
    expect(validateChapterId(id)).toBe(id);
  });
  it.each([
    ['', 'invalid help chapter id: '],
    ['a/b', 'invalid help chapter id: a/b'],
    ['a\\b', 'invalid help chapter id: a\\b'],
    ['a..b', 'invalid help chapter id: a..b'],
    ['nul\0', 'invalid help chapter id: nul\0'],
    ['-x', 'invalid help chapter id (unsafe characters): -x'],
    ['two words', 'invalid help chapter id (unsafe characters): two words'],
    ['.hidden', 'invalid help chapter id (unsafe characters): .hidden'],
  ])('refuses %j', (id, message) => {
    expect(() => validateChapterId(id)).toThrow(message);
  });
  it('checks the id taken from front matter when the catalogue is built', () => {
    expect(() => buildCatalog({ './c/ok.md': '---\nid: ../up\n---\n# Up\n' })).toThrow('invalid help chapter id: ../up');
  });
});

describe('help chapter files', () => {
  it('takes id, title, order and level-2 sections from a file without front matter', () => {
    const chapter = readChapterFile('docs\\my-first-steps.MD', '\uFEFF# My first steps\r\n\r\n## One\r\n### Inner\r\n## Two\r\n');
    expect(chapter).toMatchObject({ id: 'my-first-steps', title: 'my first steps', order: 999, filename: 'my-first-steps.MD' });
    expect(chapter.markdown.startsWith('# My first steps\n')).toBe(true);
    expect(chapter.sections.map((s) => s.title)).toEqual(['One', 'Two']);
  });

  it('reads front matter keys, depth and the contents switch', () => {
    const text = '---\nid:  guide \ntitle: The Guide\norder: +12abc\ntoc_depth: 9\nnot a key\n: empty key\nnote: a: b\n---\n\n\n# The Guide\n## A\n### B\n#### C\n';
    expect(readChapterFile('x/guide.md', text)).toMatchObject({ id: 'guide', title: 'The Guide', order: 12 });
    expect(readChapterFile('x/guide.md', text).sections.map((s) => s.level)).toEqual([2, 3, 4]);
    expect(readChapterFile('x/g.md', '---\ntoc: FALSE \n---\n## A\n').sections).toEqual([]);
    expect(readChapterFile('x/g.md', '---\norder: none\n---\n# G\n').order).toBe(999);
    expect(readChapterFile('x/g.md', '---\nid: g\nno closing line\n# G\n').markdown.startsWith('---')).toBe(true);
  });

  it('skips files that are not chapters and the reserved id', () => {
    expect(readChapterFile('a/README.md', '# Read me')).toBeNull();
    expect(readChapterFile('a/Images-Index.md', '# Index')).toBeNull();
    expect(readChapterFile('a/other.md', '---\nid: images-index\n---\n# X')).toBeNull();
  });
});

describe('help catalogue', () => {
  const catalog = buildCatalog({
    './chapters/b.md': '---\ntitle: Beta\norder: 2\n---\n# Beta\n<figure id="2-10"><img src="assets/ten.png"><figcaption><b>Image 2-10:</b> Ten | bars</figcaption></figure>\n'
      + '<FIGURE id=\'2-9\'><img src="assets/nine.png"><FIGCAPTION><strong>Image 2-9:</strong> Nine &amp; <i>more</i> , ok .</FIGCAPTION></FIGURE>\n'
      + '<figure><img src="assets/none.png"><figcaption>No id</figcaption></figure>\n'
      + '<figure id="2-1"><img src="assets/one.png"></figure>\n'
      + '<figure id=" 2-2 "><figcaption><b>Image 2-2:</b></figcaption></figure>\n',
    './chapters/a2.md': '---\ntitle: Alpha\norder: 2\n---\n# Alpha\n',
    './chapters/z.md': '---\ntitle: Zed\norder: 1\n---\n# Zed\n<figure id="1-1"><img src="assets/z.png"><figcaption>\n  Plain\n  caption\n</figcaption></figure>\n',
  });

  it('orders chapters by order, then title, and ends with the Images Index', () => {
    expect(catalog.map((c) => c.title)).toEqual(['Zed', 'Alpha', 'Beta', 'Images Index']);
    expect(catalog[3]).toMatchObject({ id: 'images-index', order: 9999, filename: 'images-index.generated.md', sections: [] });
  });

  it('lists every figure with an id, in chapter and serial order', () => {
    const rows = catalog[3].markdown.split('\n').filter((l) => l.startsWith('| ['));
    expect(rows).toEqual([
      '| [1-1](chapter:z#1-1) | 1. [Zed](chapter:z) | Plain caption |',
      '| [2-1](chapter:b#2-1) | 3. [Beta](chapter:b) | No caption |',
      '| [2-2](chapter:b#2-2) | 3. [Beta](chapter:b) | 2-2 |',
      '| [2-9](chapter:b#2-9) | 3. [Beta](chapter:b) | Nine & more, ok. |',
      '| [2-10](chapter:b#2-10) | 3. [Beta](chapter:b) | Ten \\| bars |',
    ]);
  });

  it('says so when there are no screenshots', () => {
    expect(buildCatalog({})[0].markdown).toContain('| — | — | No screenshots found. |');
  });

  it('points known screenshots at their served address and leaves the rest', () => {
    const html = '<img src="assets/a.png" alt="a"><IMG alt="b" SRC=\'./assets/a.png\'><img src="assets/missing.png"><img src="other/a.png">';
    expect(rewriteImageSources(html, { 'a.png': 'qv://localhost/assets/a-X1.png' })).toBe(
      '<img src="qv://localhost/assets/a-X1.png" alt="a"><IMG alt="b" SRC=\'qv://localhost/assets/a-X1.png\'><img src="assets/missing.png"><img src="other/a.png">');
  });
});
