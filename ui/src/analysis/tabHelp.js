// The analysis tab's Toolbar Help and Status Bar Help.
export const TOOLBAR_HELP = {
  header: 'Toolbar Help',
  width: '580px',
  sections: [
    ['Save filter / Load filter', 'A ".qvfilter" file holds one filter tree with its patterns, transformation actions, table definitions, markers and variables. A filter paired with one log file is a Session; several sessions are grouped in a ".qvworkspace" file from the My Workspace area of the Home tab.', 'pi pi-save'],
    ['Variable Table', 'Variables assigned by the Assign Local / Global Var actions: "%g:name%" globals persist across branches, "%l:name%" locals belong to one branch run. Usable in replacement templates and math expressions.', 'pi pi-table'],
    ['Macro Editor', 'Named reusable sequences of transformation actions, inserted through the Macro action category.', 'pi pi-box'],
    ['Regex Macro Editor', 'Named regular-expression fragments embedded in patterns as "${name}".', 'pi pi-code'],
    ['Marker Table', 'Named bookmarks on result or file lines, added from the viewer\'s context menu, jumped to from the table, usable in report templates as "{{report:marker …}}" tokens.', 'pi pi-bookmark'],
    ['Notifications', 'The log of warnings and errors of the session, with the unread badge on the bell.', 'pi pi-bell'],
  ],
};

export const STATUS_BAR_HELP = {
  header: 'Status Bar Help',
  width: '540px',
  sections: [
    ['Status text', 'The selected node\'s summary, the chart title for chart nodes, "loading…" while results are fetched from disk.', 'pi pi-info-circle'],
    ['In-memory / On-disk indicator', 'Lightning bolt: held in memory. Disk icon: spilled to JSONL files because the result count exceeded the spill threshold of the preferences; spilled results are streamed on demand.', 'pi pi-bolt'],
    ['Line numbers', '1-based within the result set, not the source file.', 'pi pi-list'],
    ['Word wrap', 'Long lines scroll sideways when off; exports are not affected.', 'pi pi-align-left'],
    ['Minimap', 'Overview of the whole file, root only; click to jump.', 'pi pi-map'],
    ['First-open behaviour', 'The first open of a file shows the indexing progress card; the ".qvindex" line-index cache makes later opens fast.', 'pi pi-clock'],
  ],
};
