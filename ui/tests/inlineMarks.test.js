import { describe, it, expect } from 'vitest';
import { inlineMarks } from '../src/dialogs/inlineMarks.js';

const plain = (text) => ({ mark: null, text });
const b = (text) => ({ mark: 'b', text });
const code = (text) => ({ mark: 'code', text });

describe('inlineMarks', () => {
  it.each([
    ['no marks', 'Just text.', [plain('Just text.')]],
    ['bold and code between text', 'Press **Apply**, then save `a.qvfilter`.',
      [plain('Press '), b('Apply'), plain(', then save '), code('a.qvfilter'), plain('.')]],
    ['marks side by side', '**One**`two`', [b('One'), code('two')]],
    ['a mark without its closing pair stays text', 'a ** b and `c', [plain('a ** b and `c')]],
    ['texts that only look like marks', '"$$empty$$" and {{report:date}}', [plain('"$$empty$$" and {{report:date}}')]],
  ])('%s', (_, text, pieces) => {
    expect(inlineMarks(text)).toEqual(pieces);
  });
});
