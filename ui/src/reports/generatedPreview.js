// What the generated-report panel shows for a generated file, by its type.
import { generatedReportUrl, raPathExists } from '../bridge/analysisCommands.js';
import { readBinaryFile } from '../bridge/fileCommands.js';

const decodeUtf8 = (bytes) => new TextDecoder('utf-8').decode(Uint8Array.from(bytes ?? []));

export const sourcePathOf = (generated) => generated?.outputPath || generated?.pdfPath || null;

export const SAVE_EXTENSIONS = { html: 'html', plainText: 'txt', pdf: 'pdf' };

// The chosen path with ".{ext}" unless it already ends so, in any letter case.
export function withExtension(path, ext) {
  return path.toLowerCase().endsWith(`.${ext}`) ? path : `${path}.${ext}`;
}

// {kind: 'none'} | {kind: 'text', text} | {kind: 'html', url} | {kind: 'pdf', path} | {kind: 'image', url}
// | {kind: 'saved', path, mime} | {kind: 'missing', path} (the file is gone from disk). HTML is not
// read here: its frame loads it from the window, which serves it under a policy that runs no script
// and loads nothing from outside, into a frame sandboxed without scripts; a log line in a report
// never runs in the window. This web view leaves a frame given an object URL blank, so images are
// shown as images and any other type is named with its path. `where` names the generated node:
// {sessionId, nodeId, load}.
export async function previewOf(generated, where) {
  const path = sourcePathOf(generated);
  if (!path) return { kind: 'none' };
  if (!(await raPathExists(path))) return { kind: 'missing', path };
  const mime = generated.outputMime || 'application/pdf';
  const savedPath = generated.autosavePath || path;
  if (mime === 'application/pdf') return { kind: 'pdf', path: savedPath };
  if (!['text/plain', 'text/html'].includes(mime) && !mime.startsWith('image/')) return { kind: 'saved', path: savedPath, mime };
  if (mime === 'text/html') return { kind: 'html', url: generatedReportUrl(where.sessionId, where.nodeId, where.load) };
  const bytes = await readBinaryFile(path);
  if (mime === 'text/plain') return { kind: 'text', text: decodeUtf8(bytes) };
  return { kind: 'image', url: URL.createObjectURL(new Blob([Uint8Array.from(bytes ?? [])], { type: mime })) };
}
