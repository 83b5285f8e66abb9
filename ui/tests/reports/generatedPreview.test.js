// @vitest-environment jsdom
import { describe, it, expect } from 'vitest';
import { installFakeCore } from '../fakeCore.js';
import { previewOf } from '../../src/reports/generatedPreview.js';

const bytesOf = (text) => [...new TextEncoder().encode(text)];

describe('the preview of a generated report', () => {
  it('shows text, HTML by its address in the window, an image by its object URL, and names the saved file of any other type', async () => {
    const fake = installFakeCore({
      read_binary_file: () => bytesOf('héllo'),
      ra_path_exists: () => true,
    });
    const state = (outputPath, outputMime, autosavePath) => ({ outputPath, outputMime, autosavePath });
    expect(await previewOf(state('/r/out.txt', 'text/plain'))).toEqual({ kind: 'text', text: 'héllo' });
    // HTML is not read by the page: its frame loads it from the window, a new address each load.
    const readsBefore = fake.callsOf('read_binary_file').length;
    expect(await previewOf(state('/r/out.html', 'text/html'), { sessionId: 's 1', nodeId: 'g/2', load: 3 }))
      .toEqual({ kind: 'html', url: '/data/generated-report/s%201/g%2F2?load=3' });
    expect(fake.callsOf('read_binary_file')).toHaveLength(readsBefore);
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
