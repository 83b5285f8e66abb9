// @vitest-environment jsdom
import { describe, it, expect } from 'vitest';
import { sendLinksOutside } from '../../src/reports/previewLinks.js';

describe('the links of a report preview', () => {
  it('open web and mail addresses in a new window without opener, and leave links inside the report', () => {
    document.body.innerHTML = [
      '<a id="web" href="https://example.invalid/a">a</a>',
      '<a id="plain" href=" HTTP://example.invalid/b" target="_self">b</a>',
      '<a id="mail" href="mailto:ops@example.invalid">c</a>',
      '<a id="inside" href="#totals">d</a>',
      '<a id="none">e</a>',
    ].join('');
    sendLinksOutside(document);
    const shown = (id) => {
      const link = document.getElementById(id);
      return [link.getAttribute('target'), link.getAttribute('rel')];
    };
    expect(['web', 'plain', 'mail'].map(shown)).toEqual(Array(3).fill(['_blank', 'noopener noreferrer']));
    expect(['inside', 'none'].map(shown)).toEqual([[null, null], [null, null]]);
  });
});
