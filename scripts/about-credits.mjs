#!/usr/bin/env node
// Writes the About dialog's credits from what the build really uses: the UI's runtime npm packages
// (ui/package.json and its lock file) and the Debian library packages that scripts/deps.sh installs
// for the core, with their installed versions, web sites and the licences their copyright files
// declare. ui/src/dialogs/about/credits.json holds the rows, licenses.txt the full licence texts.
// Rerun it after a dependency changes; it stops when a package has no entry in CREDITS below.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const read = (path) => readFileSync(join(root, path), 'utf8');

// Packages deps.sh installs only for tests, benchmarks or the build itself, not linked into the program.
const BUILD_ONLY = new Set(['libgtest-dev', 'libgmock-dev', 'libx11-dev', 'libxtst-dev', 'fonts-wqy-microhei', 'fonts-symbola']);
const FONT_PACKAGES = new Set(['fonts-liberation', 'fonts-noto-color-emoji', '@fontsource/jetbrains-mono']);

// The name each package is known by and what it does in the program.
const CREDITS = {
  '@lexical/history': ['Lexical History', 'undo and redo of the report template editor'],
  '@lexical/html': ['Lexical HTML', 'turns report templates into HTML and back'],
  '@lexical/list': ['Lexical List', 'bulleted and numbered lists in report templates'],
  '@lexical/rich-text': ['Lexical Rich Text', 'headings, quotes and formatted text in report templates'],
  '@lexical/selection': ['Lexical Selection', 'text selection helpers of the report template editor'],
  '@lexical/table': ['Lexical Table', 'tables in report templates'],
  '@lexical/utils': ['Lexical Utilities', 'shared helpers of the Lexical packages'],
  '@primeuix/themes': ['PrimeUIX Themes', 'the colour themes of the user-interface components'],
  '@primevue/core': ['PrimeVue Core', 'the base of the user-interface components and their style sheets'],
  dompurify: ['DOMPurify', 'cleans HTML from help pages, reports and chat answers before it is shown'],
  'html-to-image': ['html-to-image', 'captures page elements as images for screenshots and chart exports'],
  lexical: ['Lexical', 'the rich-text editor framework of the report templates'],
  marked: ['Marked', 'renders the Markdown of the help chapters and chat answers'],
  'plotly.js-dist-min': ['Plotly.js', 'the charting library of chart nodes and report charts'],
  primeicons: ['PrimeIcons', 'the icon font used throughout the interface'],
  primevue: ['PrimeVue', 'the user-interface component library'],
  vue: ['Vue', 'the reactive user-interface framework'],
  '@fontsource/jetbrains-mono': ['JetBrains Mono', 'the monospace typeface of the file, text-results and table views'],
  'libfmt-dev': ['{fmt}', 'formats messages, figures and report texts'],
  'nlohmann-json3-dev': ['JSON for Modern C++', 'reads and writes the JSON of commands, sessions and workspaces'],
  'libboost-dev': ['Boost.Asio', 'the async runtime and the blocking pool of the core'],
  'libtbb-dev': ['oneTBB', 'the data-parallel work-stealing pool of the line search and the runs'],
  'libre2-dev': ['RE2', 'the linear-time regular-expression engine'],
  'libpcre2-dev': ['PCRE2', 'the regular-expression engine of the PCRE2 search kinds'],
  'libvectorscan-dev': ['Vectorscan', "finds the lines that one of a node's several patterns may match"],
  'libutf8proc-dev': ['utf8proc', 'Unicode normalisation and character classes'],
  'libgmp-dev': ['GMP', 'big-integer arithmetic of the value transformations'],
  'libssl-dev': ['OpenSSL', 'hashes, Base64 and secure random numbers; TLS of the HTTP client'],
  'uuid-dev': ['libuuid', 'UUIDs for session and node identifiers'],
  'libcurl4-openssl-dev': ['libcurl', 'the HTTP client that talks to the local language-model server'],
  'libcpp-httplib-dev': ['cpp-httplib', 'the HTTP server of the tool server and of test mode'],
  'libbrotli-dev': ['Brotli', 'compresses the user interface embedded in the program'],
  'libgtk-3-dev': ['GTK', 'the window, the menu and the native dialogs'],
  'libwebkit2gtk-4.1-dev': ['WebKitGTK', 'the web view that shows the user interface'],
  'libcairo2-dev': ['cairo', 'draws the PDF reports'],
  'libpango1.0-dev': ['Pango', 'lays out the text of the PDF reports'],
  'libfontconfig-dev': ['Fontconfig', 'finds the fonts of the PDF reports'],
  'libmd4c-dev': ['MD4C', 'parses the Markdown of the PDF reports'],
  'libstb-dev': ['stb_image', 'decodes the PNG and JPEG images of reports'],
  'fonts-noto-color-emoji': ['Noto Color Emoji', "the colour emoji font that draws the tree's saved and agent marks"],
  'fonts-liberation': [
    'Liberation Fonts (Sans, Mono)',
    'metric-compatible fonts shipped so that PDF and HTML reports render the same everywhere',
  ],
};

function described(pkg) {
  const entry = CREDITS[pkg];
  if (!entry) throw new Error(`No credit entry for ${pkg}: add its name and role to CREDITS in scripts/about-credits.mjs`);
  return { name: entry[0], description: entry[1] };
}

function npmCredit(name, lock) {
  const folder = join(root, 'ui/node_modules', name);
  const manifest = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8'));
  const homepage = manifest.homepage ?? `https://www.npmjs.com/package/${name}`;
  const licenseFiles = readdirSync(folder).filter((f) => /^(licen[cs]e|copying)/i.test(f)).sort();
  return {
    row: {
      ...described(name),
      version: lock.packages[`node_modules/${name}`].version,
      license: manifest.license ?? 'see package',
      url: homepage.replace(/#readme$/, ''),
    },
    text: licenseFiles.map((f) => readFileSync(join(folder, f), 'utf8').trim()).join('\n\n'),
  };
}

function debianCredit(pkg) {
  const query = (field) => execFileSync('dpkg-query', ['-W', `-f=\${${field}}`, pkg], { encoding: 'utf8' });
  const copyrightFile = `/usr/share/doc/${pkg}/copyright`;
  const copyright = existsSync(copyrightFile) ? readFileSync(copyrightFile, 'utf8') : '';
  // Only machine-readable copyright files name their licence on a line of its own.
  const found = copyright.startsWith('Format:') && copyright.match(/^License:\s*(.+)$/m);
  return {
    row: {
      ...described(pkg),
      version: query('Version'),
      license: found ? found[1].trim() : 'see the copyright file',
      url: query('Homepage') || `https://packages.debian.org/${pkg}`,
    },
    text: copyright.trim(),
  };
}

const manifest = JSON.parse(read('ui/package.json'));
const lock = JSON.parse(read('ui/package-lock.json'));
const npm = Object.keys(manifest.dependencies).map((name) => ({ key: name, ...npmCredit(name, lock) }));
const debianList = read('scripts/deps.sh').match(/packages=\(([\s\S]*?)\n\)/)[1];
const debian = debianList
  .split(/\s+/)
  .filter((p) => (p.endsWith('-dev') || p.startsWith('fonts-')) && !BUILD_ONLY.has(p))
  .map((pkg) => ({ key: pkg, ...debianCredit(pkg) }));

const frontend = npm.filter((c) => !FONT_PACKAGES.has(c.key));
const core = debian.filter((c) => !FONT_PACKAGES.has(c.key));
const fonts = [...debian, ...npm].filter((c) => FONT_PACKAGES.has(c.key));
const rows = (list) => list.map((c) => c.row);
const credits = { frontend: rows(frontend), core: rows(core), fonts: rows(fonts) };
writeFileSync(join(root, 'ui/src/dialogs/about/credits.json'), `${JSON.stringify(credits, null, 2)}\n`);

const rule = `\n${'='.repeat(78)}\n\n`;
const texts = [...frontend, ...core, ...fonts].filter((c) => c.text).map((c) => `${c.row.name}\n\n${c.text}\n`);
writeFileSync(join(root, 'ui/src/dialogs/about/licenses.txt'), `${rule.trimStart()}${texts.join(rule)}${rule.trimEnd()}\n`);
