import { describe, it, expect } from 'vitest';
import { graphNodeIdsIn, replaceGraphTokens, reportTagFor } from '../../src/reports/reportTokens.js';

describe('report tokens', () => {
  it.each([
    ['HTML with repeats and attributes', '<p>{{report:graph nodeId="n1" width="5"}} {{report:graph   nodeId="n2"}} {{report:graph nodeId="n1"}}</p>', ['n1', 'n2']],
    ['editor-state JSON with escaped quotes', JSON.stringify({ root: { text: 'a {{report:graph nodeId="node_7"}} b' } }), ['node_7']],
    ['no chart tokens', '{{report:searchResults nodeId="n1"}} {{report:graph}}', []],
  ])('finds the chart node ids of %s', (_, text, ids) => {
    expect(graphNodeIdsIn(text)).toEqual(ids);
  });

  it('replaces every token of one node literally, leaving other nodes and look-alike ids alone', () => {
    const html = '{{report:graph nodeId="a.b"}}|{{report:graph nodeId="axb"}}|{{report:graph nodeId="a.b" h="1"}}';
    expect(replaceGraphTokens(html, 'a.b', '<i>$&</i>')).toBe('<i>$&</i>|{{report:graph nodeId="axb"}}|<i>$&</i>');
  });

  it('copies a chart tag for chart nodes and a results tag with the table font size otherwise', () => {
    expect(reportTagFor({ id: 'node_3', nodeKind: 'graph' }, 9)).toBe('{{report:graph nodeId="node_3"}}');
    expect(reportTagFor({ id: 'node_2' }, 9))
      .toBe('{{report:searchResults nodeId="node_2" mode="auto" pdf_fontsize="9" html_fontsize="9"}}');
  });
});
