import { describe, it, expect, vi } from 'vitest';
import { ref, nextTick } from 'vue';
import { useFileLineWindow } from '../../src/analysis/viewer/useFileLineWindow.js';

const settings = () => ({ bufferSize: 3000, threshold: 400 });

function scripted(file) {
  const calls = [];
  const resolvers = [];
  const loadLines = (fileId, from, to) => new Promise((resolve, reject) => {
    calls.push({ fileId, from, to });
    resolvers.push({
      // `count`: fewer lines than asked, as a file cut short answers.
      answer: (count = to - from) => resolve(Array.from({ length: count }, (_, i) => ({ lineNumber: from + i, text: `line ${from + i}` }))),
      fail: (text) => reject(text),
    });
  });
  const window = useFileLineWindow(file, { settings, loadLines });
  return { window, calls, resolvers };
}

const million = () => ref({ fileId: 'f1', lineCount: 1_000_000 });

describe('the file line window', () => {
  it('loads lines 0 to 3,000 for the first screen and reloads centred when the view nears the end', async () => {
    const { window, calls, resolvers } = scripted(million());
    const first = window.ensureLinesLoaded(0, 80);
    resolvers[0].answer();
    await first;
    expect(calls[0]).toEqual({ fileId: 'f1', from: 0, to: 3000 });
    expect(window.getLine(2999)).toBe('line 2999');
    expect(window.getLine(3000)).toBe('');
    expect(window.isLineLoaded(0)).toBe(true);

    await window.ensureLinesLoaded(1000, 1080); // well inside: no load
    expect(calls).toHaveLength(1);

    const near = window.ensureLinesLoaded(2700, 2750); // within 400 lines of the end
    resolvers[1].answer();
    await near;
    expect(calls[1]).toEqual({ fileId: 'f1', from: 2725 - 1500, to: 2725 + 1500 });
  });

  it('asks again for the lines a file cut short did not answer, and shows them once it holds them', async () => {
    const { window, calls, resolvers } = scripted(ref({ fileId: 'f1', lineCount: 100 }));
    const short = window.ensureLinesLoaded(0, 80);
    resolvers[0].answer(40);
    await short;
    expect(window.getLine(39)).toBe('line 39');
    expect(window.isLineLoaded(40)).toBe(false);

    const again = window.ensureLinesLoaded(0, 80);
    resolvers[1].answer();
    await again;
    expect(calls[1]).toEqual({ fileId: 'f1', from: 0, to: 100 });
    expect(window.getLine(79)).toBe('line 79');
  });

  it('keeps only the latest request made while a load runs', async () => {
    const { window, calls, resolvers } = scripted(million());
    const first = window.ensureLinesLoaded(0, 80);
    window.ensureLinesLoaded(500000, 500080);
    window.ensureLinesLoaded(900000, 900080);
    resolvers[0].answer();
    await first;
    expect(calls.map((c) => c.from)).toEqual([0, 900040 - 1500]);
    resolvers[1].answer();
    await vi.waitFor(() => expect(window.getLine(900000)).toBe('line 900000'));
  });

  it('drops an answer for a file that is no longer current and empties on a closed file', async () => {
    const file = million();
    const { window, resolvers } = scripted(file);
    const stale = window.ensureLinesLoaded(0, 80);
    file.value = { fileId: 'f2', lineCount: 10 };
    await nextTick();
    resolvers[0].answer();
    await stale;
    expect(window.isLineLoaded(0)).toBe(false);

    const gone = window.ensureLinesLoaded(0, 5);
    resolvers[1].fail('File not found in session: f2');
    await gone;
    expect(window.getLine(0)).toBe('');

    const other = window.ensureLinesLoaded(0, 5);
    resolvers[2].fail('disk read failed');
    await expect(other).rejects.toBe('disk read failed');
    expect(window.isLoading.value).toBe(false);
  });

  it('asks again, after a run, for the lines refused while the run held the file', async () => {
    const { window, calls, resolvers } = scripted(million());
    const during = window.ensureLinesLoaded(499999, 500040);
    resolvers[0].fail('File not found in session: f1');
    await during;
    expect(window.getLine(499999)).toBe('');

    const after = window.retry();
    resolvers[1].answer();
    await after;
    expect(calls[1]).toEqual(calls[0]);
    expect(window.getLine(499999)).toBe('line 499999');
    await window.retry(); // nothing refused since: no load
    expect(calls).toHaveLength(2);
  });
});
