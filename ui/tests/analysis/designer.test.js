import { describe, it, expect } from 'vitest';
import { installFakeCore } from '../fakeCore.js';
import { captureSuggestions, escapeRegex, nameStem } from '../../src/analysis/designer/captureSuggestions.js';
import { layoutRows, withUtf16Offsets } from '../../src/analysis/designer/designerCanvas.js';
import { useDesignerTest } from '../../src/analysis/designer/useDesignerTest.js';

const patterns = (selection) => captureSuggestions(selection).map((s) => [s.label, s.pattern]);

describe('capture suggestions', () => {
  it('letters followed by digits offer the prefix and named-integer captures', () => {
    expect(patterns('req42')).toEqual([
      ['Prefix+integer', 'req(\\d+)'], ['Named', 'req(?P<req>\\d+)'], ['Whole named', '(?P<req>\\w+)'], ['Word', '(\\w+)'],
      ['Literal exact', 'req42'],
    ]);
  });

  it('a key with a dotted address of four numbers offers four named segments', () => {
    const byLabel = Object.fromEntries(patterns('client_ip=10.0.0.1'));
    expect(byLabel['Key = hex dotted, named']).toBe('client_ip=(?P<client_ip1>[0-9a-fA-F]+)\\.(?P<client_ip2>[0-9a-fA-F]+)'
      + '\\.(?P<client_ip3>[0-9a-fA-F]+)\\.(?P<client_ip4>[0-9a-fA-F]+)');
    expect(byLabel['Key = dotted, named per segment']).toContain('(?P<client_ip4>\\w+)');
    expect(byLabel['Key = named capture']).toBe('client_ip=(?P<client_ip>\\d+)');
  });

  it('dotted paths generalise digits and number repeated capture names', () => {
    const byLabel = Object.fromEntries(patterns('app.v2.7.worker3'));
    expect(byLabel['Literal path']).toBe('app\\.v2\\.7\\.worker3');
    expect(byLabel['Digits generalized (\\d+)']).toBe('app\\.v\\d+\\.\\d+\\.worker\\d+');
    expect(byLabel['Named digit captures']).toBe('app\\.v(?P<v>\\d+)\\.(?P<n>\\d+)\\.worker(?P<worker>\\d+)');
    expect(byLabel['Named segment captures']).toBe('(?P<app>app)\\.(?P<v>v\\d+)\\.(?P<n1>\\d+)\\.(?P<worker>worker\\d+)');
    expect(Object.fromEntries(patterns('a1.a2'))['Named digit captures']).toBe('a(?P<a>\\d+)\\.a(?P<a2>\\d+)');
  });

  it.each([
    ['12', 'Integer'], ['3.14', 'Decimal'], ['deadbeef', 'Hex'], ['user_name', 'Word'], ['a b!', 'Any text'],
  ])('%j starts with %s', (text, label) => expect(captureSuggestions(text)[0].label).toBe(label));

  it('escapes pasted text and names stems', () => {
    expect(escapeRegex('a.b(c)[d]{e}|f^$*+?\\')).toBe('a\\.b\\(c\\)\\[d\\]\\{e\\}\\|f\\^\\$\\*\\+\\?\\\\');
    expect([nameStem('--Hello World!'), nameStem('%%')]).toEqual(['hello_world', 'val']);
  });
});

describe('designer canvas rows', () => {
  it('keeps UTF-16 offsets across wrapped rows and line breaks, with carriage returns removed', () => {
    const rows = layoutRows('héllo wörld\r\n€uro', 6, [{ group: 1, start: 12, end: 16 }]);
    expect(rows.map((r) => [r.start, r.end, r.text, r.height])).toEqual([
      [0, 6, 'héllo ', 20], [6, 11, 'wörld', 20], [12, 16, '€uro', 36],
    ]);
  });
});

describe('designer test', () => {
  it('tests the pattern with every macro expanded, through nested macros and not forever on a cycle', async () => {
    const core = installFakeCore({
      ra_get_regex_macros: () => ({ ip: '${octet}\\.${octet}', octet: '\\d+', loop: '${loop}x' }),
      ra_test_regex: () => ({ matched: true, captures: [{ group: 0, start: 0, end: 3, text: '1.2' }], error: null }),
    });
    const designer = useDesignerTest();
    await designer.open({ pattern: 'a=${ip}', example: 'a=1.2\r\n', sessionId: 's1' });
    expect(core.callsOf('ra_test_regex')[0].args).toEqual({ pattern: 'a=\\d+\\.\\d+', text: 'a=1.2\n' });
    designer.state.pattern = '${loop}';
    await designer.test();
    expect(core.callsOf('ra_test_regex')[1].args.pattern).toBe(`\${loop}${'x'.repeat(10)}`);
    designer.close();
  });

  it('draws the core\'s byte offsets at the UTF-16 positions of the example', async () => {
    // "é a b 42" after the line break: é is two bytes but one unit, 😀 four bytes and two units.
    installFakeCore({
      ra_test_regex: () => ({
        matched: true, fullMatchStart: 5, fullMatchEnd: 9, error: null,
        captures: [{ group: 0, start: 5, end: 9, text: 'b 42' }, { group: 1, start: 7, end: 9, text: '42' }],
      }),
    });
    const designer = useDesignerTest();
    await designer.open({ pattern: 'b (\\d+)', example: 'é a\r\nb 42' });
    expect(designer.exampleView.value.captures.map((c) => [c.group, c.start, c.end])).toEqual([[0, 4, 8], [1, 6, 8]]);
    expect(designer.exampleView.value.match).toEqual({ start: 4, end: 8 });
    designer.close();
    const answer = { matched: true, captures: [{ group: 0, start: 8, end: 11, text: 'uro' }], replacedText: 'uro', error: null };
    expect(withUtf16Offsets(answer, '\u{1F600} €uro').captures[0]).toMatchObject({ start: 4, end: 7 });
    expect(withUtf16Offsets({ matched: false, captures: [], error: 'bad' }, 'x')).toEqual({ matched: false, captures: [], error: 'bad' });
  });
});
