#!/usr/bin/env node
// Writes ui/src/dialogs/about/credits.json, the About dialog's credits, from what the build really
// uses: the UI's runtime npm packages (ui/package.json and its lock file) and the Debian library
// packages that scripts/deps.sh installs for the core, with their installed versions and the
// licences their copyright files declare. Rerun it after a dependency changes.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const read = (path) => readFileSync(join(root, path), 'utf8');

// Packages deps.sh installs only for tests, benchmarks or the build itself, not linked into the program.
const BUILD_ONLY = new Set(['libgtest-dev', 'libgmock-dev', 'libbenchmark-dev', 'libx11-dev', 'libxtst-dev']);
const FONT_PACKAGES = new Set(['fonts-liberation', '@fontsource/jetbrains-mono']);

function npmCredits() {
  const manifest = JSON.parse(read('ui/package.json'));
  const lock = JSON.parse(read('ui/package-lock.json'));
  return Object.keys(manifest.dependencies).map((name) => {
    const entry = lock.packages[`node_modules/${name}`];
    return { name, version: entry.version, license: entry.license ?? 'see package', source: 'npm' };
  });
}

function debianPackages() {
  const list = read('scripts/deps.sh').match(/packages=\(([\s\S]*?)\n\)/)[1];
  return list.split(/\s+/).filter((p) => (p.endsWith('-dev') || p.startsWith('fonts-')) && !BUILD_ONLY.has(p));
}

function debianCredit(pkg) {
  const version = execFileSync('dpkg-query', ['-W', '-f=${Version}', pkg], { encoding: 'utf8' });
  let license = 'see /usr/share/doc/' + pkg + '/copyright';
  try {
    const copyright = readFileSync(`/usr/share/doc/${pkg}/copyright`, 'utf8');
    // Only machine-readable copyright files name their licence on a line of its own.
    const found = copyright.startsWith('Format:') && copyright.match(/^License:\s*(.+)$/m);
    if (found) license = found[1].trim();
  } catch { /* a package without a machine-readable copyright file keeps the pointer */ }
  return { name: pkg.replace(/-dev$/, ''), version, license, source: 'debian' };
}

const npm = npmCredits();
const debian = debianPackages().map(debianCredit);
const credits = {
  version: read('CMakeLists.txt').match(/project\(quorvane VERSION ([0-9.]+)/)[1],
  frontend: npm.filter((c) => !FONT_PACKAGES.has(c.name)),
  core: debian.filter((c) => !FONT_PACKAGES.has(c.name)),
  fonts: [...debian, ...npm].filter((c) => FONT_PACKAGES.has(c.name)),
};
writeFileSync(join(root, 'ui/src/dialogs/about/credits.json'), `${JSON.stringify(credits, null, 2)}\n`);
