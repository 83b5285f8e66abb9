import { describe, it, expect } from 'vitest';
import { exportCatalog } from '../../src/help/helpExportFlow.js';

function run(parts) {
  const messages = [];
  const exporting = [];
  const done = exportCatalog({
    catalog: [{ id: 'a' }],
    buildExport: () => [{ relativePath: 'index.html' }, { relativePath: 'toc.html' }],
    writeExport: async () => {},
    notify: (m) => messages.push(m),
    ...parts,
  }, (on) => exporting.push(on));
  return done.then(() => ({ messages, exporting }));
}

describe('help export flow', () => {
  it('reports a folder picker that fails, and is ready for the next try', async () => {
    const { messages, exporting } = await run({ pickExportFolder: async () => { throw new Error('No dialog host'); } });
    expect(messages).toEqual([{ severity: 'error', summary: 'Export failed', detail: 'No dialog host', life: 5000 }]);
    expect(exporting.at(-1)).toBe(false);
  });

  it('says how many files it wrote, or why writing failed, or that no folder was chosen', async () => {
    expect((await run({ pickExportFolder: async () => '/tmp/out' })).messages).toEqual([
      { severity: 'success', summary: 'Help HTML exported', detail: 'Wrote 2 files to /tmp/out', life: 4000 },
    ]);
    const failed = await run({ pickExportFolder: async () => '/tmp/out', writeExport: async () => { throw 'disk full'; } });
    expect(failed.messages).toEqual([{ severity: 'error', summary: 'Export failed', detail: 'disk full', life: 5000 }]);
    expect(failed.exporting).toEqual([true, false]);
    expect((await run({ pickExportFolder: async () => null })).messages).toEqual([
      { severity: 'info', summary: 'Cancelled', detail: 'No folder selected.', life: 2500 },
    ]);
  });
});
