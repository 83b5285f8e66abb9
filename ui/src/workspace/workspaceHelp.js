// The Workspace Help of the home screen.
export const WORKSPACE_HELP = {
  header: 'Workspace Help',
  width: '640px',
  sections: [
    ['Overview', 'The My Workspace area groups sessions into one `.qvworkspace` file. Each row pairs a log file or a shell command with a `.qvfilter` file that holds its filter tree, transformations and reports.'],
    ['Adding sessions', '**Add a session…** opens the New Session dialog. **View** opens a session as a tab.'],
    ['Editing log and filter paths', 'Edit a path cell, then press **Apply** in that row. **One change at a time:** only the row whose Apply is pressed is kept; the other edited cells revert.'],
    ['Run / Show Tab / Auto-run / In Workspace', '**Run** includes the session in Run All Sessions (even when its tab is hidden). **Show Tab** shows the session as a tab. **Auto-run** runs it when the workspace is loaded. **In Workspace** includes it when the `.qvworkspace` is saved.'],
    ['Workspace file operations', '**Open Workspace** loads a `.qvworkspace`, **Save Workspace** writes one, and **Save All Filters** saves every session\'s `.qvfilter`. Saves are atomic: a file is replaced whole or not at all.'],
    ['Trusted workspaces — shell-command consent', 'Loading a workspace with command sessions shows a consent dialog listing every command. **Cancel** aborts the load, **Allow once** proceeds this time only, and **Trust this workspace** proceeds and remembers. Trust is keyed on a SHA-256 of the file\'s contents, so editing the file asks again. Trusted hashes are stored in `preferences.qvpref`.', 'pi pi-shield'],
    ['Status column', 'After Run All Sessions each session shows completed, failed or its progress.'],
  ],
};
