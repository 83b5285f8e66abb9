// The "Export HTML…" flow of the documentation window: pick a folder, build the files, write them,
// and say how it went. Every failure, the folder picker's too, ends in one "Export failed" message.
const errorDetail = (e) => (e instanceof Error ? e.message : String(e));

// `parts`: {catalog, pickExportFolder, buildExport, writeExport, notify}; `setExporting(on)` marks
// the export as running from the folder's choice to the end.
export async function exportCatalog({ catalog, pickExportFolder, buildExport, writeExport, notify }, setExporting) {
  try {
    const folder = await pickExportFolder();
    if (!folder) {
      notify({ severity: 'info', summary: 'Cancelled', detail: 'No folder selected.', life: 2500 });
      return;
    }
    setExporting(true);
    const files = buildExport(catalog);
    await writeExport(folder, files);
    notify({ severity: 'success', summary: 'Help HTML exported', detail: `Wrote ${files.length} files to ${folder}`, life: 4000 });
  } catch (e) {
    notify({ severity: 'error', summary: 'Export failed', detail: errorDetail(e), life: 5000 });
  } finally {
    setExporting(false);
  }
}
