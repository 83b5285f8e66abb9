// How far the data really fills each range column of a table: asked of the core per column, so a
// column stated as [fld1 .. fld32] shows only the sub-fields the rows hold.
import { isRangeRef, parseRangeSpec } from './tableDefinition.js';

// A map of range ref to its maximum. `ask(prefix, suffixes, maxStated)` answers the highest number
// found; an answer of 0 or a failure keeps the stated maximum.
export async function findRangeMaxima(columns, ask) {
  const found = {};
  const ranges = (columns ?? []).filter((c) => isRangeRef(c.captureRef))
    .map((c) => [c.captureRef, parseRangeSpec(c.captureRef)]).filter(([, spec]) => spec);
  await Promise.all(ranges.map(async ([ref, spec]) => {
    let answer = 0;
    try {
      answer = Number(await ask(spec.items[0].prefix, spec.items.map((item) => item.suffix), spec.statedMax)) || 0;
    } catch {
      answer = 0;
    }
    found[ref] = answer > 0 ? answer : spec.statedMax;
  }));
  return found;
}
