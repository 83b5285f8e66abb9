import { describe, it, expect } from 'vitest';
import { searchCatalog, snippetAround, bodyBlocks, MAX_HITS } from '../../src/help/helpSearch.js';
import { sectionsOf } from '../../src/help/helpMarkdown.js';

const chapter = (id, title, markdown) => ({ id, title, markdown, sections: sectionsOf(markdown) });

const catalog = [
  chapter('start', 'Quick Start', '# Quick Start\n\nStart by opening a log.\n\n## Open a Log File\n\nUse the Start button.\n'),
  chapter('features', 'Features', '# Features\n\nIntro.\n\n## Markers\n\nA marker remembers a line; start here.\n\n### Deeper\n\nNot a section: start.\n'),
];

describe('help search', () => {
  it('lists one hit per place, titles before section titles before body text', () => {
    const hits = searchCatalog(catalog, '  START ');
    expect(hits.map((h) => [h.rank, h.chapterId, h.sectionId])).toEqual([
      [0, 'start', null],
      [2, 'start', 'open-a-log-file'],
      [2, 'features', 'markers'],
      [2, 'features', null],
    ]);
    expect(hits[0].snippet).toBe('Quick Start');
    expect(searchCatalog(catalog, 'log file')[0]).toMatchObject({ rank: 1, sectionTitle: 'Open a Log File', snippet: 'Open a Log File' });
    expect(searchCatalog(catalog, '   ')).toEqual([]);
  });

  it('stops at the hit cap', () => {
    const many = Array.from({ length: 70 }, (_, i) => chapter(`c${i}`, `Chapter ${i}`, `# Chapter ${i}\n\nneedle\n`));
    expect(searchCatalog(many, 'needle')).toHaveLength(MAX_HITS);
  });

  it('cuts snippets 52 characters either side of the first occurrence', () => {
    const text = `${'a'.repeat(60)} needle ${'b'.repeat(60)}`;
    expect(snippetAround(text, 'NEEDLE')).toBe(`…${'a'.repeat(51)} needle ${'b'.repeat(51)}…`);
    expect(snippetAround('short needle text', 'needle')).toBe('short needle text');
  });

  it('reads block text without embedded HTML tags or note fences, as the reader sees it', () => {
    const markdown = '# X\n\n<figure id="1-1">\n  <img src="assets/a.png" alt="Home" />\n'
      + '  <figcaption><b>Image 1-1:</b> The Home screen &amp; its buttons</figcaption>\n</figure>\n\n'
      + '::: note Save often. :::\n\n`(?<name>x)` a &lt;b&gt; b\n\n| ID | Caption |\n| --- | :---: |\n| 1-1 | Home |\n';
    expect(bodyBlocks(chapter('x', 'X', markdown))[0].text)
      .toBe('X Image 1-1: The Home screen & its buttons Save often. (?<name>x) a <b> b ID Caption 1-1 Home');
    const snippet = searchCatalog([chapter('x', 'X', markdown)], 'home screen')[0].snippet;
    expect(snippet).toContain('Image 1-1: The Home screen & its buttons');
    expect(snippet).not.toMatch(/<\/?(figure|img|figcaption)\b|:::|---/);
  });

  it('reads block text without code, images, link targets or emphasis', () => {
    const blocks = bodyBlocks(chapter('x', 'X', '# X\n\n```\nsecret code\n```\n![alt](assets/a.png) **Bold** [link text](chapter:y) `ra_run` _em_ a|b ~~s~~\n'));
    expect(blocks).toEqual([{ section: null, text: 'X Bold link text ra_run em a b s' }]);
  });
});
