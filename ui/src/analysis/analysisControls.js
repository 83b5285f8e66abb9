// The analysis tab's test controls: what tests reach without a pointer.
import { registerControl } from '../testing/controls.js';
import { ROOT_ID } from './tree/treeDisplay.js';

// tab: the tab's parts: selectNode(id), selectedNodeId (ref), run (useRunControl), addNode(parentId),
// chart (useChartNode), actionEditing, sessionFiles, scrollViewTo(line), viewerMenu (useViewerMenu),
// treeAdditions, toggles.
export function registerAnalysisControls(tab) {
  const { run, viewerMenu } = tab;
  registerControl('analysis.selectNode', {
    label: 'Select analysis node (value: nodeId)', kind: 'input', invoke: (v) => tab.selectNode(String(v)),
  });
  registerControl('analysis.runSelected', {
    label: 'Run from the selected node', kind: 'button', invoke: () => run.runFromNode(tab.selectedNodeId.value),
  });
  registerControl('analysis.cancelRun', {
    label: 'Cancel the current run', kind: 'button', active: () => run.state.running, invoke: () => run.cancelRun(),
  });
  registerControl('analysis.addNode', {
    label: 'Add child filter (value: parentId)', kind: 'input', invoke: (v) => tab.addNode(String(v || ROOT_ID)),
  });
  registerControl('analysis.addChart', {
    label: 'Add a chart under a table node (value: {parentId, chartType})', kind: 'input',
    invoke: (v) => tab.chart.add(String(v?.parentId ?? ''), String(v?.chartType ?? 'histogram')),
  });
  registerControl('analysis.addAction', {
    label: 'Add a transformation action to the edited node (value: {captureRef, actionType})', kind: 'input',
    invoke: (v) => tab.actionEditing.handlers.addAction(String(v?.captureRef ?? '1'), String(v?.actionType ?? '')),
  });
  registerControl('analysis.saveSession', {
    label: 'Save the session file (asks for the path)', kind: 'button', invoke: () => tab.sessionFiles.save(),
  });
  registerControl('analysis.loadSession', {
    label: 'Load a session file (asks for the path)', kind: 'button', invoke: () => tab.sessionFiles.load(),
  });
  registerControl('analysis.scrollToLine', {
    label: 'Scroll the text view to a line (value: 0-based line)', kind: 'input', invoke: (v) => tab.scrollViewTo(Number(v)),
  });
  registerControl('analysis.openLineInViewer', {
    label: 'Open a result row in the file view (value: row)', kind: 'input',
    invoke: (v) => { viewerMenu.openLineOfRow(Number(v)); },
  });
  registerControl('analysis.viewerMenuEntry', {
    label: 'Run a viewer menu entry at a line or row (value: {label, line})', kind: 'input',
    invoke: ({ label, line }) => viewerMenu.runEntryAt(label, Number(line)),
  });
  registerControl('analysis.discoverPatterns', {
    label: 'Open pattern discovery for a node (value: nodeId)', kind: 'input',
    invoke: (v) => tab.treeAdditions.handlers.discoverPatterns(String(v || ROOT_ID)),
  });
  registerControl('analysis.toggleMinimap', {
    label: 'Toggle the minimap', kind: 'button', invoke: () => { tab.toggles.minimap = !tab.toggles.minimap; },
  });
}
