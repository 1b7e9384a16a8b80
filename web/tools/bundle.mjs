// Builds what the server embeds of the page: for each page (index.html,
// login.html) one minified script and one style sheet, named by a hash of
// their content (assets/NAME-HASH.js), and the page itself pointing at them.
// The sources stay plain modules that run unbundled (web/index.html opened
// from a static server, the unit tests under node).
//
//   node web/tools/bundle.mjs OUT_DIR
//
// Writes OUT_DIR/index.html, OUT_DIR/login.html and OUT_DIR/assets/*, and
// OUT_DIR/bundle-files.txt: every file written, one absolute path a line.
// A new page of web/ is added to PAGES.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import * as esbuild from 'esbuild';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const PAGES = ['index.html', 'login.html'];
const out = path.resolve(process.argv[2] || '');
if (!process.argv[2]) {
  console.error('usage: node web/tools/bundle.mjs OUT_DIR');
  process.exit(2);
}

// The libraries the sources load from the host's /vendor/PACKAGE/ come from
// their npm packages here, so they land in the bundle.
const vendor = {
  name: 'vendor',
  setup(build) {
    build.onResolve({ filter: /(^|\/)vendor\/[^/]+\/[^/]+$/ }, (a) => {
      const [, pkg, file] = /vendor\/([^/]+)\/([^/]+)$/.exec(a.path);
      return { path: path.join(web, 'node_modules', pkg, 'dist', file) };
    });
    // The in-page stand-in of the host stays out of the bundle: only the
    // tests hand it to the page (?fake), from web/dev/.
    build.onResolve({ filter: /\/dev\/fake-host\.js$/ }, () => ({ path: '/dev/fake-host.js', external: true }));
  },
};

const attr = (tag, name) => new RegExp(`\\b${name}="([^"]*)"`).exec(tag)?.[1] ?? '';

/** The page's module script and style sheets, as its source names them. */
function partsOf(html, page) {
  const scripts = [...html.matchAll(/<script\b[^>]*>\s*<\/script>\n?/g)].filter((m) => attr(m[0], 'type') === 'module' && attr(m[0], 'src'));
  if (scripts.length !== 1) throw new Error(`${page}: expected one module script, found ${scripts.length}`);
  const sheets = [...html.matchAll(/<link\b[^>]*>\n?/g)].filter((m) => attr(m[0], 'rel') === 'stylesheet' && !attr(m[0], 'href').startsWith('data:'));
  return { script: scripts[0], sheets };
}

fs.rmSync(path.join(out, 'assets'), { recursive: true, force: true });
fs.mkdirSync(path.join(out, 'assets'), { recursive: true });
const written = [];
for (const page of PAGES) {
  const html = fs.readFileSync(path.join(web, page), 'utf8');
  const { script, sheets } = partsOf(html, page);
  const name = path.basename(page, '.html');
  const entryPoints = [{ in: path.join(web, attr(script[0], 'src')), out: name }];
  const css = sheets.map((m) => `@import ${JSON.stringify('./' + attr(m[0], 'href'))};`).join('\n');
  const result = await esbuild.build({
    entryPoints,
    bundle: true,
    minify: true,
    format: 'esm',
    target: 'es2022',
    outdir: path.join(out, 'assets'),
    entryNames: '[name]-[hash]',
    assetNames: '[name]-[hash]',
    loader: { '.svg': 'file', '.png': 'file', '.woff2': 'file' },
    legalComments: 'linked',
    metafile: true,
    logLevel: 'warning',
    plugins: [vendor],
  });
  let styles = null;
  if (css) {
    const r = await esbuild.build({
      stdin: { contents: css, resolveDir: web, sourcefile: `${name}.css`, loader: 'css' },
      bundle: true,
      minify: true,
      outdir: path.join(out, 'assets'),
      entryNames: `${name}-[hash]`,
      assetNames: '[name]-[hash]',
      loader: { '.svg': 'file', '.png': 'file', '.woff2': 'file' },
      legalComments: 'linked',
      metafile: true,
      logLevel: 'warning',
      plugins: [vendor],
    });
    for (const f of Object.keys(r.metafile.outputs)) {
      written.push(path.resolve(f));
      if (f.endsWith('.css')) styles = path.basename(f);
    }
  }
  let js = null;
  for (const f of Object.keys(result.metafile.outputs)) {
    written.push(path.resolve(f));
    if (f.endsWith('.js')) js = path.basename(f);
  }
  // The page's tags are replaced where they stood: the style sheets by the one bundle, the script by its bundle.
  let built = html;
  sheets.forEach((m, i) => { built = built.replace(m[0], i === 0 ? `<link rel="stylesheet" href="/assets/${styles}">\n` : ''); });
  built = built.replace(script[0], `<script type="module" src="/assets/${js}"></script>\n`);
  fs.writeFileSync(path.join(out, page), built);
  written.push(path.join(out, page));
}
// A gzip copy of each bundle (NAME.gz), sent to browsers that take gzip.
for (const f of written.filter((x) => /\.(js|css)$/.test(x))) {
  fs.writeFileSync(`${f}.gz`, zlib.gzipSync(fs.readFileSync(f), { level: 9 }));
  written.push(`${f}.gz`);
}
fs.writeFileSync(path.join(out, 'bundle-files.txt'), written.map((f) => f + '\n').join(''));
