import { describe, it, expect } from 'vitest';
import { buildCatalog, collectFigures } from '../../src/help/helpCatalog.js';
import { HELP_CHAPTER_FILES, HELP_IMAGE_MAP } from '../../src/help/content.js';

describe('the shipped help', () => {
  const catalog = buildCatalog(HELP_CHAPTER_FILES);

  it('has the five chapters with their contents entries, then the Images Index', () => {
    expect(catalog.map((c) => [c.id, c.sections.length])).toEqual([
      ['quick-start', 7], ['features', 18], ['reference', 14], ['regex-reference', 8], ['llm-prompts', 13], ['images-index', 0],
    ]);
  });

  it('ships every screenshot a figure shows, and lists each figure in the index', () => {
    const figures = collectFigures(catalog.slice(0, -1));
    expect(figures.length).toBeGreaterThan(0);
    for (const figure of figures) {
      expect(HELP_IMAGE_MAP[figure.src.replace(/^assets\//, '')], figure.id).toBeDefined();
      expect(catalog.at(-1).markdown).toContain(`[${figure.id}](chapter:${figure.chapterId}#${figure.id})`);
    }
  });
});
