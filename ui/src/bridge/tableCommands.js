// The table view commands of the core.
import { invoke } from './invoke.js';

export const raSetTableColumnWidths = (sessionId, nodeId, widths) => invoke('ra_set_table_column_widths', { sessionId, nodeId, widths });
export const raUpdateTableViewState = (sessionId, nodeId, viewState) =>
  invoke('ra_update_table_view_state', { sessionId, nodeId, viewState });
export const raGetTableColumnDistinctValues = (sessionId, nodeId, columnHeader) =>
  invoke('ra_get_table_column_distinct_values', { sessionId, nodeId, columnHeader });
export const raTableViewTextSearch = (sessionId, nodeId, query) =>
  invoke('ra_table_view_text_search', { sessionId, nodeId, query, caseInsensitive: true });
