import { describe, it, expect } from 'vitest';
import { installFakeCore } from '../fakeCore.js';
import { NO_FURTHER_MERGES, qualityOf, usePatternDiscovery } from '../../src/analysis/discovery/usePatternDiscovery.js';
import {
  SAMPLE_DISPLAY_CAP, hiddenSampleCount, indexSuggestTree, presetRange, suggestNodeLabel, suggestionsToApply,
} from '../../src/analysis/discovery/suggestTree.js';

const pattern = (regex, count = 5) => ({ regex, example: `${regex} line`, count, confidence: 0.8, sigParts: [regex], isMerged: false });

describe('pattern discovery', () => {
  it('drops the answer of a run that was closed, and shows only the run of the new opening', async () => {
    const answers = [];
    installFakeCore({ ra_discover_patterns: () => new Promise((resolve) => answers.push(resolve)) });
    const discovery = usePatternDiscovery();
    const first = discovery.run('s1', 'root');
    discovery.close();
    const second = discovery.run('s1', 'root');
    answers[1]([pattern('new')]);
    await second;
    answers[0]([pattern('old-1'), pattern('old-2')]);
    await first;
    expect(discovery.state.status).toBe('done');
    expect(discovery.state.rows.map((r) => r.regex)).toEqual(['new']);
  });

  it('an auto merge that changes nothing says so and keeps the selection', async () => {
    const rows = [pattern('a'), pattern('b')];
    installFakeCore({ ra_discover_patterns: () => rows, ra_auto_merge_patterns: () => rows });
    const discovery = usePatternDiscovery();
    await discovery.run('s1', 'n1');
    discovery.state.selected = [discovery.state.rows[1]];
    await discovery.autoMerge();
    expect(discovery.state.mergeMessage).toBe(NO_FURTHER_MERGES);
    expect(discovery.state.selected.map((r) => r.regex)).toEqual(['b']);
  });

  it('a merge of the selection puts the merged row first and selects it alone', async () => {
    const core = installFakeCore({
      ra_discover_patterns: () => [pattern('a'), pattern('b'), pattern('c')],
      ra_merge_patterns: () => ({ ...pattern('a|b', 10), isMerged: true }),
    });
    const discovery = usePatternDiscovery();
    await discovery.run('s1', 'n1');
    discovery.state.selected = discovery.state.rows.slice(0, 2);
    await discovery.mergeSelected();
    expect(core.callsOf('ra_merge_patterns')[0].args.patterns[0]).toEqual({ sigParts: ['a'], count: 5, example: 'a line', regex: 'a' });
    expect(discovery.state.rows.map((r) => r.regex)).toEqual(['a|b', 'c']);
    expect(discovery.state.selected.map((r) => r.regex)).toEqual(['a|b']);
    expect(qualityOf(discovery.state.rows[0]).text).toBe('merged');
    expect([0.95, 0.7, 0.2].map((confidence) => qualityOf({ confidence }).level)).toEqual(['high', 'medium', 'low']);
  });
});

describe('suggested searches', () => {
  const node = (key, parentKey, depth, children = []) => ({
    key, parentKey, depth, summary: `s-${key}`, searchPattern: `p-${key}`, clusterSize: 3, sampleLines: [], children,
  });
  const root = node('root', null, 0, [node('a', 'root', 1, [node('a1', 'a', 2, [node('a1x', 'a1', 3)])]), node('b', 'root', 1)]);

  it('checking only a deep node adds its whole chain of ancestors, parents first', () => {
    const applied = suggestionsToApply(['a1x', 'b'], indexSuggestTree(root));
    expect(applied.map((s) => [s.tempKey, s.parentTempKey])).toEqual([['a', 'root'], ['b', 'root'], ['a1', 'a'], ['a1x', 'a1']]);
    expect(applied[0]).toEqual({ tempKey: 'a', parentTempKey: 'root', summary: 's-a', searchPattern: 'p-a', replacePattern: '' });
  });

  it('counts the sampled lines the parent pane leaves out, which the core sends capped', () => {
    const lines = (n) => Array.from({ length: n }, (_, i) => `line ${i}`);
    expect(hiddenSampleCount({ sampledLineCount: 15000, root: { sampleLines: lines(SAMPLE_DISPLAY_CAP) } })).toBe(3000);
    expect(hiddenSampleCount({ sampledLineCount: 300, root: { sampleLines: lines(300) } })).toBe(0);
    expect(hiddenSampleCount(null)).toBe(0);
  });

  it('labels and sample presets', () => {
    expect(suggestNodeLabel({ ...root, clusterSize: 200 })).toBe('Parent (200 sampled)');
    expect(suggestNodeLabel({ key: 'k', summary: 'x'.repeat(45), clusterSize: 4 })).toBe(`${'x'.repeat(41)}… · 4`);
    expect(presetRange({ start: 200, count: 300 }, 350)).toEqual({ start: 200, count: 150 });
    expect(presetRange({ all: true }, 0)).toEqual({ start: 0, count: 0 });
  });
});
