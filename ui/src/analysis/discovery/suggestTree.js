// The suggested-searches tree as the dialog shows and applies it: labels, the sample ranges, and
// the checked branch turned into the list the tab adds, parents before their children.

export const SAMPLE_DISPLAY_CAP = 12000;
export const SUMMARY_APPLY_LIMIT = 240;

export const RANGE_PRESETS = [
  { label: '0–200', start: 0, count: 200 },
  { label: '200–500', start: 200, count: 300 },
  { label: '500–1000', start: 500, count: 500 },
  { label: 'All', all: true },
];

// {start, count} of a preset over `resultCount` results.
export function presetRange(preset, resultCount) {
  const wanted = preset.all ? { start: 0, count: Math.max(1, resultCount) } : preset;
  const start = Math.max(0, wanted.start);
  return { start, count: Math.min(wanted.count, Math.max(0, resultCount - start)) };
}

// Every node of the tree by key.
export function indexSuggestTree(root) {
  const byKey = new Map();
  const visit = (node) => {
    if (!node) return;
    byKey.set(node.key, node);
    (node.children ?? []).forEach(visit);
  };
  visit(root);
  return byKey;
}

export function suggestNodeLabel(node) {
  if (node.key === 'root') return `Parent (${node.clusterSize} sampled)`;
  const summary = String(node.summary ?? '');
  const shown = summary.length > 44 ? `${summary.slice(0, 41)}…` : summary;
  return `${shown} · ${node.clusterSize}`;
}

// PrimeVue tree nodes of the suggestion tree.
export function suggestDisplayTree(root) {
  const build = (node) => ({
    key: node.key, label: suggestNodeLabel(node), data: node, children: (node.children ?? []).map(build),
  });
  return root ? [build(root)] : [];
}

// The checked nodes with all their ancestors below the root, shallow ones first.
export function checkedClosure(checkedKeys, byKey) {
  const closure = new Map();
  for (const key of checkedKeys) {
    for (let node = byKey.get(key); node && node.key !== 'root'; node = byKey.get(node.parentKey)) {
      if (closure.has(node.key)) break;
      closure.set(node.key, node);
    }
  }
  return [...closure.values()].sort((a, b) => a.depth - b.depth);
}

// What the tab adds for the checked branch.
export function suggestionsToApply(checkedKeys, byKey) {
  return checkedClosure(checkedKeys, byKey).map((node) => ({
    tempKey: node.key,
    parentTempKey: node.parentKey ?? 'root',
    summary: String(node.summary ?? '').slice(0, SUMMARY_APPLY_LIMIT),
    searchPattern: node.searchPattern ?? '',
    replacePattern: '',
  }));
}

// How many sampled lines the parent's sample pane leaves out: the core may send fewer lines than
// it sampled, and the pane shows at most SAMPLE_DISPLAY_CAP of those it sent.
export function hiddenSampleCount(result) {
  const shown = Math.min(result?.root?.sampleLines?.length ?? 0, SAMPLE_DISPLAY_CAP);
  return Math.max(0, (Number(result?.sampledLineCount) || 0) - shown);
}

// The example line a designer preview starts from.
export const previewLineOf = (node, root) => node?.sampleLines?.[0] ?? root?.sampleLines?.[0] ?? '';
