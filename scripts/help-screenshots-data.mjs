// The log and the analysis that the help's screenshots show: a device log of register writes,
// bus transactions with latencies and retries, cut into test cases.

// A small deterministic generator, so that every shoot draws the same log.
function generator(seed) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

const TYPES = ['READ', 'WRITE', 'READ', 'FLUSH', 'READ', 'WRITE'];
const two = (n) => String(n).padStart(2, '0');
const hex = (n, digits) => n.toString(16).toUpperCase().padStart(digits, '0');

export function demoLog(lineCount = 1200) {
  const random = generator(7);
  const lines = [];
  let ms = 0;
  // Latency drifts with the load: a slow wave under the noise.
  const latency = (i) => Math.round(35 + 20 * Math.sin(i / 90) + 25 * random() * random());
  for (let i = 1; i <= lineCount; i += 1) {
    ms += 200 + Math.floor(700 * random());
    const time = `2026-03-14T09:${two(Math.floor(ms / 60000) % 60)}:${two(Math.floor(ms / 1000) % 60)}.${String(ms % 1000).padStart(3, '0')}`;
    const testCase = Math.floor((i - 1) / 150) + 1;
    if (i % 150 === 1) lines.push(`${time} INFO  === BEGIN test_case ${testCase} ===`);
    const type = TYPES[Math.floor(random() * TYPES.length)];
    if (i % 4 === 0) lines.push(`${time} INFO  reg_write addr=0x${hex((i * 4) % 0x400, 4)} value=0x${hex((i * 7919) >>> 0, 8)}`);
    else if (i % 4 === 2) lines.push(`${time} DEBUG bus idle cycles=${10 + Math.floor(890 * random())}`);
    else if (i % 4 === 3 && random() < 0.12) lines.push(`${time} WARN  retry txn id=${i - 2} reason=timeout`);
    else lines.push(`${time} INFO  txn type=${type} id=${i} latency=${latency(i)}ms`);
    if (i % 150 === 0) lines.push(`${time} INFO  === END test_case ${testCase} ===`);
  }
  return `${lines.join('\n')}\n`;
}

const node = (id, parentId, fields) => ({
  id, parentId, summary: '', searchPattern: '', replacePattern: '', searchType: 'pcre2', nodeKind: 'search',
  resultView: 'text', state: 'idle', resultCount: 0, children: [], enabled: true, mappingActions: [], ...fields,
});
const action = (id, ref, actionType, params = {}) => ({
  id, captureGroup: Number.parseInt(ref, 10) || 0, captureRef: String(ref), actionType, params,
});
const table = (tableName, columns) => ({
  tableName, columns: columns.map(([header, captureRef, sortType]) => ({ header, captureRef, ...(sortType ? { sortType } : {}) })),
});

export function demoSession() {
  return {
    nodes: [
      node('root', null, { summary: 'Root File', children: ['node_1', 'node_2', 'node_5', 'node_7', 'node_8'] }),
      node('node_1', 'root', {
        summary: 'Register writes', searchPattern: 'reg_write addr=(?<addr>0x[0-9A-F]+) value=(?<value>0x[0-9A-F]+)',
        resultView: 'table', tableConfig: table('Register writes', [['Address', 'addr'], ['Value', 'value', 'decimal']]),
        children: ['node_3'],
        mappingActions: [
          action('act_1', 1, 'foregroundColor', { color: '#F59E0B' }),
          action('act_2', 2, 'hex2Dec'),
          action('act_3', 2, 'conditional', {
            conditionMode: 'math', conditionOperator: '==', conditionValueSource: 'literal', conditionValue: '0',
            conditionNumericFormat: 'decimal', conditionElseEnabled: true, text: '$value % 3', outputBase: 'decimal',
            trueActions: [action('act_4', 2, 'backgroundColor', { color: '#166534' })],
            falseActions: [action('act_5', 2, 'backgroundColor', { color: '#7F1D1D' })],
          }),
        ],
      }),
      node('node_3', 'node_1', { summary: 'Low page', searchPattern: 'addr=0x00[0-7]' }),
      node('node_2', 'root', {
        summary: 'Transactions', searchPattern: '^(?<time>\\S+) INFO  txn type=(?<type>\\w+) id=(?<id>\\d+) latency=(?<ms>\\d+)ms',
        resultView: 'table',
        tableConfig: table('Transactions', [['Time', 'time'], ['Type', 'type'], ['Id', 'id', 'decimal'], ['Latency (ms)', 'ms', 'decimal']]),
        children: ['node_4', 'node_6'],
      }),
      node('node_4', 'node_2', {
        summary: 'Latency over time', nodeKind: 'graph', resultView: 'graph',
        graphConfig: {
          chartType: 'line', title: 'Transaction latency', xAxis: { captureRef: 'id', label: 'Id' }, yAxes: [{ captureRef: 'ms', label: 'Latency (ms)' }],
        },
      }),
      node('node_6', 'node_2', {
        summary: 'Transactions by type', nodeKind: 'graph', resultView: 'graph',
        graphConfig: { chartType: 'bar', title: 'Transactions by type', xAxis: { captureRef: 'type', label: 'Type' }, yAxes: [] },
      }),
      node('node_5', 'root', {
        summary: 'Retries in test cases', searchPattern: 'WARN  retry txn id=(?<id>\\d+) reason=(?<reason>\\w+)',
        range: { startLine: 1, endLine: 1000 },
        window: { startToken: '=== BEGIN test_case', endToken: '=== END test_case', linesBeforeStart: 0, linesAfterEnd: 0 },
        context: { linesBefore: 1, linesAfter: 1, concatenate: true, separator: ' | ' },
      }),
      node('node_7', 'root', {
        summary: 'Writes and reads', searchPattern: 'reg_write addr=(?<addr>0x[0-9A-F]+)',
        extraPatterns: ['txn type=(?<type>READ) id=(?<id>\\d+)'], replacePattern: 'write $a.addr', extraReplacements: ['read #$b.id'],
        mappingActions: [action('act_9', 'a.1', 'hex2Dec'), action('act_10', 'b.1', 'toLower')],
      }),
      node('node_8', 'root', {
        summary: 'Test case label', searchPattern: '=== BEGIN (?<case>test_case \\d+) ===', replacePattern: 'now running %g:runlabel%',
        mappingActions: [action('act_6', 1, 'assignGlobalVar', { varName: '%g:runlabel%' })],
      }),
    ],
    macros: {
      tidyHex: { name: 'tidyHex', actions: [action('act_7', 1, 'toUpper'), action('act_8', 1, 'prefix', { text: '0x' })] },
    },
    regexMacros: { hex: '0x[0-9A-F]+', ts: '\\d{4}-\\d{2}-\\d{2}T[\\d:.]+' },
    userVariables: { '%g:owner%': 'lab-7' },
    markers: [],
  };
}

// The report template, as the template editor stores it: a heading and paragraphs with report tokens.
const text = (value, format = 0) => ({ detail: 0, format, mode: 'normal', style: '', text: value, type: 'text', version: 1 });
const block = (type, children, extra = {}) => ({ children, direction: 'ltr', format: '', indent: 0, type, version: 1, ...extra });

export function reportTemplate(markerId) {
  return {
    root: block('root', [
      block('heading', [text('Bus test report')], { tag: 'h1' }),
      block('paragraph', [text('Log: '), text('{{report:logFilename}}'), text(' · run by '), text('{{report:username}}'), text(' on '), text('{{report:date}}')]),
      block('paragraph', [text('Last test case: ', 1), text('{{report:globalVar name="runlabel"}}')]),
      block('heading', [text('Transactions')], { tag: 'h2' }),
      block('paragraph', [text('{{report:graph nodeId="node_4"}}')]),
      block('paragraph', [text('{{report:searchResults nodeId="node_5" mode="auto"}}')]),
      block('heading', [text('Notable lines')], { tag: 'h2' }),
      block('paragraph', [text(`{{report:marker markerId="${markerId}"}}`)]),
    ]),
  };
}
