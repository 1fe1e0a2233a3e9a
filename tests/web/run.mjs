// The browser tests' entry (ctest web_browser, scripts/test's web step):
// checks what they need, says plainly what is missing and exits 77 (a
// skip) where they cannot run, else runs tests/web/*.test.mjs with node's
// test runner.
//
//   MORBID_WEB_SITE      the built site (build-web/web/site)
//   MORBID_NATIVE_BUILD  the native build (capture and makedata for the
//                        reference frames, crt_picture for the CRT look's)
//   MORBID_CHROMIUM      the browser (default: chromium on PATH)
//   MORBID_FIREFOX       Firefox ESR (default: firefox-esr on PATH; where
//                        there is none its tests are skipped with a note)
//   MORBID_FIREFOX_RUNS  how many times Firefox plays the opening (1)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const Skip = 77;

function skip(reason) {
  console.log(`web_browser: skipped: ${reason}`);
  process.exit(Skip);
}

if (process.env.MORBID_SANITIZED) {
  skip('the page is tested beside the plain build, not under the sanitizers');
}
const site = process.env.MORBID_WEB_SITE ?? path.join(here, '../../build-web/web/site');
const native = process.env.MORBID_NATIVE_BUILD ?? path.join(here, '../../build');
if (!fs.existsSync(path.join(site, 'index.html'))) {
  skip(`no web build at ${site} (scripts/web builds it)`);
}
for (const program of ['tools/capture/capture', 'tools/makedata/makedata', 'tests/web/crt_picture']) {
  if (!fs.existsSync(path.join(native, program))) skip(`no native ${program} in ${native}`);
}
if (!fs.existsSync(path.join(here, 'node_modules/playwright-core'))) {
  skip('playwright-core is not installed (run `npm ci` in tests/web)');
}

const { findChromium, launch } = await import('./lib/browser.mjs');
const chromium = findChromium();
if (!chromium) skip('no Chromium on PATH (or at MORBID_CHROMIUM)');
try {
  const browser = await launch(chromium);
  await browser.close();
} catch (error) {
  skip(`Chromium (${chromium}) does not start: ${String(error.message).split('\n')[0]}`);
}

const { findFirefox } = await import('./lib/firefox.mjs');
const firefox = findFirefox();
if (!firefox) console.log('web_browser: no Firefox on PATH (or at MORBID_FIREFOX): its tests are skipped');

const tests = fs.readdirSync(here).filter((name) => name.endsWith('.test.mjs')).sort()
  .map((name) => path.join(here, name));
const result = spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...tests], {
  stdio: 'inherit',
  env: { ...process.env, MORBID_WEB_SITE: path.resolve(site), MORBID_NATIVE_BUILD: path.resolve(native),
    MORBID_CHROMIUM: chromium, ...(firefox ? { MORBID_FIREFOX: firefox } : {}) },
});
process.exit(result.status ?? 1);
