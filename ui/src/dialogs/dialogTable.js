// Every application dialog that the dialog host renders. To add one: write the component with a
// `visible` prop and an `update:visible` event, add a row here, and show it with
// `showDialog(name, props)` from dialogStore.js.
//   name          the key screens show it by
//   component     the dialog component
//   answer        the event whose payload answers `showDialog` (optional)
//   closeControl  {id, label} of the test control that hides it while it is shown (optional)
// Props named `on…` are listeners of the dialog's other events (`onGotoMarker` for `gotoMarker`).
import NewWorkspaceDialog from './NewWorkspaceDialog.vue';
import WorkspaceConsentDialog from './WorkspaceConsentDialog.vue';
import SessionFileNotFoundDialog from './SessionFileNotFoundDialog.vue';
import UnsavedChangesDialog from './UnsavedChangesDialog.vue';
import WorkspaceHelpDialog from './WorkspaceHelpDialog.vue';
import PreferencesDialog from './PreferencesDialog.vue';
import AboutDialog from './AboutDialog.vue';
import HelpDialog from './HelpDialog.vue';
import AiNodesSaveDialog from './AiNodesSaveDialog.vue';
import VariableTableDialog from '../analysis/dialogs/VariableTableDialog.vue';
import RegexMacroEditorDialog from '../analysis/dialogs/RegexMacroEditorDialog.vue';
import MarkerTableDialog from '../analysis/dialogs/MarkerTableDialog.vue';
import PatternDiscoveryDialog from '../analysis/discovery/PatternDiscoveryDialog.vue';
import SuggestSearchesDialog from '../analysis/discovery/SuggestSearchesDialog.vue';
import RegexDesignerDialog from '../analysis/designer/RegexDesignerDialog.vue';
import ReplacementDesignerDialog from '../analysis/designer/ReplacementDesignerDialog.vue';
import OllamaChatDialog from './OllamaChatDialog.vue';
import TableDesignerDialog from '../analysis/table/TableDesignerDialog.vue';
import TableColumnHelpDialog from '../analysis/table/TableColumnHelpDialog.vue';

export const DIALOG_TABLE = [
  {
    name: 'newSession', component: NewWorkspaceDialog, answer: 'create',
    closeControl: { id: 'newWorkspace.close', label: 'Close New Workspace dialog' },
  },
  { name: 'workspaceConsent', component: WorkspaceConsentDialog, answer: 'decision' },
  { name: 'sessionFileNotFound', component: SessionFileNotFoundDialog },
  { name: 'unsavedChanges', component: UnsavedChangesDialog, answer: 'choice' },
  { name: 'workspaceHelp', component: WorkspaceHelpDialog },
  { name: 'aiNodesSave', component: AiNodesSaveDialog, answer: 'choice' },
  { name: 'variableTable', component: VariableTableDialog },
  { name: 'regexMacros', component: RegexMacroEditorDialog },
  { name: 'markerTable', component: MarkerTableDialog },
  { name: 'patternDiscovery', component: PatternDiscoveryDialog, answer: 'applyPatterns' },
  { name: 'suggestSearches', component: SuggestSearchesDialog },
  { name: 'regexDesigner', component: RegexDesignerDialog, answer: 'save' },
  { name: 'replacementDesigner', component: ReplacementDesignerDialog, answer: 'save' },
  { name: 'tableDesigner', component: TableDesignerDialog, answer: 'apply' },
  { name: 'tableColumnHelp', component: TableColumnHelpDialog },
  {
    name: 'preferences', component: PreferencesDialog,
    closeControl: { id: 'preferences.close', label: 'Close Preferences' },
  },
  {
    name: 'ollamaChat', component: OllamaChatDialog,
    closeControl: { id: 'ollamaChat.close', label: 'Close Ollama chat' },
  },
  { name: 'about', component: AboutDialog, closeControl: { id: 'about.close', label: 'Close About dialog' } },
  { name: 'help', component: HelpDialog, closeControl: { id: 'help.close', label: 'Close Help dialog' } },
];
