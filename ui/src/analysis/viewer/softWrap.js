// Soft wrap of long lines into sub-lines on grapheme-cluster boundaries, preferring to break
// after a space or punctuation in the second half of a row. Wrapped lines are cached per line
// number and text until the width, the mode or the source changes.
import { codePointWidth, displayWidth } from './textMetrics.js';

export const MAX_SUB_LINES = 100000;
const WRAP_BREAK_CHARS = new Set([' ', '\t', ')', ']', '.', '-', ',', '、', '。', '，', '．', '！', '？', '：', '；', '）', '］', '｝', '」', '』']);

let segmenter;
function graphemeSegmenter() {
  if (segmenter === undefined) {
    segmenter = typeof Intl !== 'undefined' && Intl.Segmenter ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;
  }
  return segmenter;
}

// Segmenters can be slow on long texts, so a long line is segmented in pieces cut between two
// ASCII characters other than CR LF, which are always cluster boundaries.
const SEGMENT_PIECE = 4096;
const isAscii = (unit) => unit < 0x80;

function pieceEnd(text, from) {
  const soft = from + SEGMENT_PIECE;
  if (soft >= text.length) return text.length;
  const hard = Math.min(text.length, soft + SEGMENT_PIECE);
  for (let i = soft; i < hard; i += 1) {
    const a = text.charCodeAt(i - 1);
    const b = text.charCodeAt(i);
    if (isAscii(a) && isAscii(b) && !(a === 13 && b === 10)) return i;
  }
  // No safe cut nearby: cut at a code-point boundary.
  const unit = text.charCodeAt(hard - 1);
  return hard < text.length && unit >= 0xd800 && unit <= 0xdbff ? hard + 1 : hard;
}

// Cluster starts plus the text's length.
function clusterBoundaries(text) {
  const bounds = [];
  const seg = graphemeSegmenter();
  if (seg) {
    for (let from = 0; from < text.length;) {
      const to = pieceEnd(text, from);
      for (const { index } of seg.segment(text.slice(from, to))) bounds.push(from + index);
      from = to;
    }
  } else {
    for (let i = 0; i < text.length;) {
      bounds.push(i);
      i += text.codePointAt(i) > 0xffff ? 2 : 1;
    }
  }
  bounds.push(text.length);
  return bounds;
}

const subLine = (lineNumber, subLineIndex, text, startIdx, endIdx) =>
  ({ lineNumber, subLineIndex, startIdx, endIdx, text: text.slice(startIdx, endIdx) });

export function wrapLine(lineNumber, text, wrapWidth) {
  if (text.length === 0) return [subLine(lineNumber, 0, text, 0, 0)];
  const bounds = clusterBoundaries(text);
  const clusters = bounds.length - 1;
  const rows = [];
  let c = 0;
  while (c < clusters) {
    if (rows.length === MAX_SUB_LINES - 1) {
      rows.push(subLine(lineNumber, rows.length, text, bounds[c], text.length));
      break;
    }
    let width = 0;
    let end = c;
    while (end < clusters) {
      const w = codePointWidth(text.codePointAt(bounds[end]));
      if (end > c && width + w > wrapWidth) break;
      width += w;
      end += 1;
    }
    if (end < clusters) {
      const taken = end - c;
      const lowest = Math.max(c + 1, end - Math.floor(taken / 2));
      for (let k = end - 1; k >= lowest; k -= 1) {
        if (bounds[k + 1] - bounds[k] === 1 && WRAP_BREAK_CHARS.has(text[bounds[k]])) {
          end = k + 1;
          break;
        }
      }
    }
    rows.push(subLine(lineNumber, rows.length, text, bounds[c], bounds[end]));
    c = end;
  }
  return rows;
}

export function useSoftWrap() {
  const state = { enabled: false, wrapWidth: 80 };
  let cache = new Map();
  let generation = 0;

  const fits = (text) => text.length <= state.wrapWidth && displayWidth(text) <= state.wrapWidth;

  function getSubLines(lineNumber, text) {
    if (!state.enabled || fits(text)) return [subLine(lineNumber, 0, text, 0, text.length)];
    const hit = cache.get(lineNumber);
    if (hit && hit.generation === generation && hit.text === text) return hit.rows;
    const rows = wrapLine(lineNumber, text, state.wrapWidth);
    cache.set(lineNumber, { generation, text, rows });
    return rows;
  }

  function clearCache() {
    cache = new Map();
    generation += 1;
  }

  function setEnabled(on) {
    if (state.enabled !== Boolean(on)) {
      state.enabled = Boolean(on);
      clearCache();
    }
  }

  function setWrapWidth(width) {
    if (state.wrapWidth !== width) {
      state.wrapWidth = width;
      clearCache();
    }
  }

  return { state, getSubLines, clearCache, setEnabled, setWrapWidth };
}
