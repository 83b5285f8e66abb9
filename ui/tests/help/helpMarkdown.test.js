import { describe, it, expect } from 'vitest';
import { slugify, createSlugger, renderChapterMarkdown, sectionsOf } from '../../src/help/helpMarkdown.js';

describe('heading slugs', () => {
  it.each([
    ['Quick Start', 'quick-start'],
    ['  6a-i — Clone workflow (promote scratch to production) ', '6a-i-clone-workflow-promote-scratch-to-production'],
    ['Range, Window & Context Constraints', 'range-window-context-constraints'],
    ['--Leading and trailing--', 'leading-and-trailing'],
    ['snake_case  and\ttabs', 'snake_case-and-tabs'],
    ['⚠ Avoid nested/parent capture groups', 'avoid-nestedparent-capture-groups'],
    ['!!!', 'section'],
  ])('%j becomes %j', (text, slug) => {
    expect(slugify(text)).toBe(slug);
  });

  it('numbers repeats within one chapter, and section ids equal the rendered heading ids', () => {
    const next = createSlugger();
    expect(['Setup', 'Setup', 'setup!', 'Other'].map(next)).toEqual(['setup', 'setup-1', 'setup-2', 'other']);
    const markdown = '# Title\n\n## Setup\n\n### Setup\n\n## Setup\n\n#### Deep\n';
    const ids = [...renderChapterMarkdown(markdown).matchAll(/<h\d id="([^"]*)"/g)].map((m) => m[1]);
    expect(ids).toEqual(['setup', 'setup-1', 'setup-2', 'deep']);
    expect(sectionsOf(markdown, 4).map((s) => [s.id, s.level])).toEqual([['setup', 2], ['setup-1', 3], ['setup-2', 2], ['deep', 4]]);
    expect(sectionsOf(markdown).map((s) => s.id)).toEqual(['setup', 'setup-2']);
  });
});

describe('chapter rendering', () => {
  it('drops the leading title and shows headings as written, inline code included', () => {
    const html = renderChapterMarkdown('# Quick Start\n\n\nIntro.\n\n## Use `ra_run` *now*\n');
    expect(html).not.toContain('Quick Start');
    expect(html).toContain('<h2 id="use-ra_run-now">Use `ra_run` *now*</h2>');
  });

  it('turns single-line and block notes into NOTE tables', () => {
    const single = renderChapterMarkdown('::: note Keep **this** short :::');
    expect(single).toContain('<td class="help-note-body-col">Keep <strong>this</strong> short</td>');
    expect(single).toContain('<table class="help-note-table" role="note">');
    expect(single).toContain('<td class="help-note-label-col"><strong>NOTE</strong></td>');
    const block = renderChapterMarkdown('::: note\nFirst.\n\n    code\n\n\nSecond.\n:::\n\nAfter.');
    expect(block).toMatch(/<div class="help-note-body-inner"><p>First\.<\/p>\n<pre><code>code\n<\/code><\/pre>\n<p>Second\.<\/p>/);
    expect(block).toContain('<p>After.</p>');
    expect(renderChapterMarkdown('::: note\n   \n:::')).not.toContain('help-note-table');
  });

  it('marks chapter links, external links and plain links', () => {
    const html = renderChapterMarkdown(
      '[a](chapter:features#2-1 "The \\"one\\"") [b](chapter:reference) [c](HTTPS://example.invalid/x) [d](#local) [e](mailto:x@example.invalid)');
    expect(html).toContain('<a href="chapter:features#2-1" class="help-chapter-link" data-chapter-id="features" data-section-id="2-1" title="The &quot;one&quot;">a</a>');
    expect(html).toContain('<a href="chapter:reference" class="help-chapter-link" data-chapter-id="reference">b</a>');
    expect(html).toContain('<a href="HTTPS://example.invalid/x" class="help-external-link" target="_blank" rel="noopener noreferrer">c</a>');
    expect(html).toContain('<a href="#local">d</a>');
    expect(html).toContain('<a href="mailto:x@example.invalid">e</a>');
  });
});
