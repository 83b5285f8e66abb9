// The question asked before unsaved sessions or an unsaved workspace would be closed.
import { fileNameOf } from '../layout/formatting.js';

export function unsavedChangesText(sessionCount, workspaceUnsaved, workspacePath, question) {
  let text = '';
  if (sessionCount === 1) text += `${sessionCount} session has unsaved filter changes. `;
  else if (sessionCount > 1) text += `${sessionCount} sessions have unsaved filter changes. `;
  if (workspaceUnsaved) {
    text += ` The workspace has unsaved changes (${workspacePath ? fileNameOf(workspacePath) : 'untitled.qvworkspace'}). `;
  }
  return text + question;
}
