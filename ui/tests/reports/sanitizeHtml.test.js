// @vitest-environment jsdom
import { describe, it, expect } from 'vitest';
import { sanitizeHtml } from '../../src/reports/sanitizeHtml.js';

describe('HTML sanitiser profile', () => {
  it('removes scripts, event handlers, forms and frames but keeps the text of removed tags', () => {
    const out = sanitizeHtml('<div onclick="steal()">Hi<script>alert(1)</script> <button onmouseover="x()">Go</button>'
      + '<iframe srcdoc="<b>x</b>"></iframe><form action="/x"><input value="v"></form></div>');
    expect(out).toBe('<div>Hi Go</div>');
  });

  it.each([
    ['javascript: links', '<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['https and mailto links', '<a href="https://example.invalid/">x</a><a href="mailto:a@b.invalid">m</a>',
      '<a href="https://example.invalid/">x</a><a href="mailto:a@b.invalid">m</a>'],
    ['in-page anchors', '<a href="#top">t</a>', '<a href="#top">t</a>'],
    ['PNG and SVG images as data', '<img src="data:image/png;base64,AAAA"><img src="data:image/svg+xml;base64,PHN2Zz4=">',
      '<img src="data:image/png;base64,AAAA"><img src="data:image/svg+xml;base64,PHN2Zz4=">'],
    ['other data addresses on images', '<img src="data:text/html;base64,PHNjcmlwdD4=">', '<img>'],
    ['relative sources', '<img src="evil.png">', '<img>'],
  ])('decides on %s', (_, html, expected) => {
    expect(sanitizeHtml(html)).toBe(expected);
  });
});
