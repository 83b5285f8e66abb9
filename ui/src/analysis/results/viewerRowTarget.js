// Which result row the viewer menu's "Open line in viewer" and "Add Marker" act on, and the file
// line of that row. In a table the rows are the table's own (built sub-rows in sub-row mode), so
// its line comes from the table row itself, never from the result at the same index.

// The row under the menu; in a table without one, the table's primary selected row.
// `position`: {line, row?} where the menu was opened; `primaryRow()`: the table's, or null.
export function commandRow(inTable, position, primaryRow) {
  if (inTable) return position?.row ?? primaryRow() ?? null;
  return position?.line ?? null;
}

// The file line of `row`: a loaded table row's `sourceLine`, a loaded result's `lineNumber`, else
// the `lineNumber` of that result read from the core; undefined when none is known.
// `sources`: {tableSourceLine(row), resultRow(row), fetchResult(row)}.
export async function sourceLineOfRow(inTable, row, sources) {
  const loaded = inTable ? sources.tableSourceLine(row) : sources.resultRow(row)?.lineNumber;
  if (loaded !== undefined && loaded !== null) return loaded;
  return (await sources.fetchResult(row))?.lineNumber;
}
