// Every application dialog that the dialog host renders. To add one: write the component with a
// `visible` prop and an `update:visible` event, add a row here, and show it with
// `showDialog(name, props)` from dialogStore.js.
//   name          the key screens show it by
//   component     the dialog component
//   props         fixed props of the row (optional; those given to `showDialog` are added)
//   answer        the event whose payload answers `showDialog` (optional)
//   closeControl  {id, label} of the test control that hides it while it is shown (optional)
// Props named `on…` are listeners of the dialog's other events (`onGotoMarker` for `gotoMarker`).
//
// Two kinds of dialog stay with the component that owns them, since nobody opens them on request:
// - progress dialogs, which are the state of work under way and show exactly as long as it lasts
//   (RunDialog, ReportGeneratingDialog, RunAllSessionsDialog, CommandProgressDialog);
// - editors of their owner's draft, bound to it both ways while they are open (ActionEditorDialog,
//   SplitDialog, ColumnFilterDialog, ReportAutosavePathDialog).
import NewWorkspaceDialog from './NewWorkspaceDialog.vue';
import WorkspaceConsentDialog from './WorkspaceConsentDialog.vue';
import SessionFileNotFoundDialog from './SessionFileNotFoundDialog.vue';
import UnsavedChangesDialog from './UnsavedChangesDialog.vue';
import SectionsHelpDialog from './SectionsHelpDialog.vue';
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
import MacroEditorDialog from '../analysis/actions/MacroEditorDialog.vue';
import TreeHelpDialog from '../analysis/tree/TreeHelpDialog.vue';
import ChartHelpDialog from '../analysis/chart/ChartHelpDialog.vue';
import ReportGenerationHelpDialog from '../reports/ReportGenerationHelpDialog.vue';
import NotificationHistoryDialog from '../layout/NotificationHistoryDialog.vue';
import TabHistoryDialog from '../analysis/TabHistoryDialog.vue';
import { WORKSPACE_HELP } from '../workspace/workspaceHelp.js';
import { TOOLBAR_HELP, STATUS_BAR_HELP } from '../analysis/tabHelp.js';
import { SEARCH_HELP } from '../analysis/editor/searchHelp.js';
import { TABLE_COLUMN_HELP } from '../analysis/table/tableColumnHelp.js';
import { TRANSFORMATION_HELP } from '../analysis/actions/transformationHelp.js';
import { TEMPLATE_EDITOR_HELP } from '../reports/templateEditorHelp.js';

export const DIALOG_TABLE = [
  {
    name: 'newSession', component: NewWorkspaceDialog, answer: 'create',
    closeControl: { id: 'newWorkspace.close', label: 'Close New Workspace dialog' },
  },
  { name: 'workspaceConsent', component: WorkspaceConsentDialog, answer: 'decision' },
  { name: 'sessionFileNotFound', component: SessionFileNotFoundDialog },
  { name: 'unsavedChanges', component: UnsavedChangesDialog, answer: 'choice' },
  { name: 'workspaceHelp', component: SectionsHelpDialog, props: WORKSPACE_HELP },
  { name: 'aiNodesSave', component: AiNodesSaveDialog, answer: 'choice' },
  { name: 'variableTable', component: VariableTableDialog },
  { name: 'regexMacros', component: RegexMacroEditorDialog },
  { name: 'markerTable', component: MarkerTableDialog },
  { name: 'patternDiscovery', component: PatternDiscoveryDialog, answer: 'applyPatterns' },
  { name: 'suggestSearches', component: SuggestSearchesDialog },
  { name: 'regexDesigner', component: RegexDesignerDialog, answer: 'save' },
  { name: 'replacementDesigner', component: ReplacementDesignerDialog, answer: 'save' },
  { name: 'tableDesigner', component: TableDesignerDialog, answer: 'apply' },
  { name: 'macroEditor', component: MacroEditorDialog },
  {
    name: 'notificationHistory', component: NotificationHistoryDialog,
    closeControl: { id: 'notificationHistory.close', label: 'Close notification history' },
  },
  { name: 'tabNotificationHistory', component: TabHistoryDialog },
  { name: 'toolbarHelp', component: SectionsHelpDialog, props: TOOLBAR_HELP },
  { name: 'statusBarHelp', component: SectionsHelpDialog, props: STATUS_BAR_HELP },
  { name: 'searchHelp', component: SectionsHelpDialog, props: SEARCH_HELP },
  { name: 'tableColumnHelp', component: SectionsHelpDialog, props: TABLE_COLUMN_HELP },
  { name: 'transformationHelp', component: SectionsHelpDialog, props: TRANSFORMATION_HELP },
  { name: 'templateEditorHelp', component: SectionsHelpDialog, props: TEMPLATE_EDITOR_HELP },
  { name: 'treeHelp', component: TreeHelpDialog },
  { name: 'chartHelp', component: ChartHelpDialog },
  { name: 'reportGenerationHelp', component: ReportGenerationHelpDialog },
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
