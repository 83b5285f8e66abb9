import { describe, it, expect, vi } from 'vitest';
import { installFakeCore, failWith } from '../fakeCore.js';
import { reportTag, useTreeAdditions } from '../../src/analysis/tree/useTreeAdditions.js';

function setup(handlers = {}) {
  let next = 10;
  const core = installFakeCore({
    ra_add_node: () => `node_${next++}`, ra_update_node: () => null,
    write_clipboard_text: () => null, ...handlers,
  });
  const nodes = new Map([
    ['n1', { id: 'n1', parentId: 'root', searchType: 'ripGrep' }],
    ['n2', { id: 'n2', parentId: 'root' }],
    ['g1', { id: 'g1', parentId: 'n1', nodeKind: 'graph' }],
  ]);
  const options = {
    sessionId: () => 's1', nodeById: (id) => nodes.get(id), reloadTree: vi.fn(async () => {}),
    reveal: vi.fn(), notify: vi.fn(), pdfTableFontSize: () => 9, openSuggestions: vi.fn(), openDiscovery: vi.fn(),
    closeSuggestions: vi.fn(),
  };
  return { core, options, ops: useTreeAdditions(options) };
}

describe('report tags', () => {
  it('copies a report tag for charts and for searches with the table font size', async () => {
    expect(reportTag({ id: 'g1', nodeKind: 'graph' }, 9)).toBe('{{report:graph nodeId="g1"}}');
    const { core, options, ops } = setup();
    await ops.handlers.getReportTag('n2');
    const tag = '{{report:searchResults nodeId="n2" mode="auto" pdf_fontsize="9" html_fontsize="9"}}';
    expect(core.callsOf('write_clipboard_text')[0].args.text).toBe(tag);
    expect(options.notify).toHaveBeenCalledWith('info', 'Report tag copied', tag);
  });
});

describe('suggestions and discovered patterns', () => {
  it('adds a suggestion under the node made for its parent, skipping one whose parent was not made', async () => {
    const { core, options, ops } = setup();
    await ops.applySuggestions('n1', [
      { tempKey: 'a', parentTempKey: 'root', searchPattern: 'GET (\\S+)', replacePattern: '', summary: 'gets' },
      { tempKey: 'b', parentTempKey: 'a', searchPattern: '/api', replacePattern: '', summary: 'api' },
      { tempKey: 'c', parentTempKey: 'missing', searchPattern: 'x', replacePattern: '', summary: 'lost' },
    ]);
    expect(core.callsOf('ra_add_node').map((c) => [c.args.parentId, c.args.searchType])).toEqual([['n1', 'ripGrep'], ['node_10', 'ripGrep']]);
    expect(core.callsOf('ra_update_node')[1].args).toMatchObject({
      nodeId: 'node_11', pattern: '/api', resultView: 'text', tableConfig: null, summary: 'api', extraPatterns: null,
    });
    expect(options.notify).toHaveBeenCalledWith('info', 'Suggested searches added', '2 node(s) in hierarchy');
    expect(options.closeSuggestions).toHaveBeenCalled();
  });

  it('adds each discovered pattern as a child search and names how many', async () => {
    const { core, options, ops } = setup();
    await ops.applyPatterns('root', [{ regex: 'a\\d+' }]);
    expect(core.callsOf('ra_add_node')[0].args).toEqual({ sessionId: 's1', parentId: 'root', pattern: 'a\\d+', replacement: '', searchType: 'pcre2' });
    expect(options.notify).toHaveBeenCalledWith('info', 'Patterns added', 'Added 1 discovered pattern');
    const failing = setup({ ra_add_node: failWith('Node \'x\' not found') });
    await failing.ops.applyPatterns('x', [{ regex: 'a' }, { regex: 'b' }]);
    expect(failing.options.notify).toHaveBeenCalledWith('error', 'Failed to add discovered patterns', 'Node \'x\' not found');
  });
});
