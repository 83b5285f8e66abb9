// The help compiled into the bundle: the chapter files as texts and the screenshots by file name.
import { fileNameOf } from './helpCatalog.js';

export const HELP_CHAPTER_FILES = import.meta.glob('./chapters/*.md', { eager: true, query: '?raw', import: 'default' });

const screenshots = import.meta.glob('./screenshots/*.png', { eager: true, query: '?url', import: 'default' });
export const HELP_IMAGE_MAP = Object.fromEntries(
  Object.entries(screenshots)
    .map(([path, url]) => [fileNameOf(path), url])
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)),
);
