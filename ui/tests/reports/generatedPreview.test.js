// @vitest-environment jsdom
import { describe, it, expect } from 'vitest';
import { installFakeCore } from '../fakeCore.js';
import { previewOf } from '../../src/reports/generatedPreview.js';

const bytesOf = (text) => [...new TextEncoder().encode(text)];

describe('the preview of a generated report', () => {
  it('shows text and HTML, an image by its object URL, and names the saved file of any other type', async () => {
    const fake = installFakeCore({
      read_binary_file: ({ path }) => bytesOf(path.endsWith('.html') ? '<p onclick="x()">hi</p>' : 'héllo'),
      ra_path_exists: () => true,
    });
    const state = (outputPath, outputMime, autosavePath) => ({ outputPath, outputMime, autosavePath });
    expect(await previewOf(state('/r/out.txt', 'text/plain'))).toEqual({ kind: 'text', text: 'héllo' });
    const html = await previewOf(state('/r/out.html', 'text/html'));
    expect(html.kind).toBe('html');
    expect(html.html).toContain('<p>hi</p>');
    const image = await previewOf(state('/r/chart.png', 'image/png'));
    expect(image.kind).toBe('image');
    expect(image.url).toMatch(/^blob:/);
    // Types the window cannot show are not read at all.
    const reads = fake.callsOf('read_binary_file').length;
    expect(await previewOf(state('/r/out.pdf', undefined, '/auto/out.pdf'))).toEqual({ kind: 'pdf', path: '/auto/out.pdf' });
    expect(await previewOf(state('/r/out.csv', 'text/csv'))).toEqual({ kind: 'saved', path: '/r/out.csv', mime: 'text/csv' });
    expect(fake.callsOf('read_binary_file')).toHaveLength(reads);
    expect(await previewOf({ pdfPath: null })).toEqual({ kind: 'none' });
  });

  it('says so when the generated file went missing, of any type, without reading it', async () => {
    const fake = installFakeCore({ ra_path_exists: ({ filePath }) => !filePath.includes('/gone/') });
    for (const outputMime of ['text/html', 'text/plain', 'application/pdf']) {
      expect(await previewOf({ outputPath: '/gone/out', outputMime })).toEqual({ kind: 'missing', path: '/gone/out' });
    }
    expect(fake.callsOf('read_binary_file')).toHaveLength(0);
  });
});
