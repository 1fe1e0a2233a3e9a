// The page in headless Chromium as a person meets it beyond the show
// itself, with real clicks and keys: the picture's keys, Ctrl-Break at
// once inside the opening's hold and play again; an audio context that
// does not start (sound withheld: the context is held suspended); and
// downloads that fail, each said in words that name the file, or a
// program served with the wrong type, which still plays; and the page
// once its service worker is installed, reloaded and played with the
// server stopped; a new build served in its place, whose service worker
// replaces the old one's cache; the app installable by Chromium, with its
// manifest's icons at their sizes. Each case that its service worker must not serve from
// an earlier one's cache has a server (an origin) of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from './lib/server.mjs';
import { launch } from './lib/browser.mjs';
import { captureReference } from './lib/reference.mjs';
import { playwrightPage } from './lib/driver.mjs';
import { keysBreakAndPlayAgain, soundWithheld } from './lib/checks.mjs';
import { pageFrames, waitFor, openAll } from './lib/page.mjs';

const site = process.env.MORBID_WEB_SITE;
const native = process.env.MORBID_NATIVE_BUILD;
const chromium = process.env.MORBID_CHROMIUM;
const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web');

// A copy of the site with a file changed and its service worker written
// again as the build writes it (the files it lists, a digest of them all
// as its version).
function changedCopy() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morbid-web-site-'));
  fs.cpSync(site, dir, { recursive: true });
  fs.appendFileSync(path.join(dir, 'page.css'), '/* a new build */\n');
  const worker = fs.readFileSync(path.join(dir, 'service_worker.js'), 'utf8');
  const files = [.../const Files = \[([^\]]*)\]/.exec(worker)[1].matchAll(/'([^']+)'/g)].map((m) => m[1])
    .filter((file) => file !== './');
  execFileSync('cmake', [`-DSITE=${dir}`, `-DTEMPLATE=${path.join(source, 'service_worker.js.in')}`,
    `-DFILES=${files.join(';')}`, '-P', path.join(source, 'make_service_worker.cmake')]);
  return dir;
}

function pngSize(file) {
  const bytes = fs.readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG', file);
  return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
}

// Downloads that go wrong, and what the page says for each (null: it plays).
const Downloads = [
  { what: 'the data answered with 404', faults: { '/morbidarium.data': { status: 404 } },
    says: 'morbidarium.data could not be downloaded: the server answered 404 Not Found' },
  { what: 'the program answered with 500', faults: { '/morbidarium.wasm': { status: 500 } },
    says: 'morbidarium.wasm could not be downloaded: the server answered 500 Internal Server Error' },
  { what: 'the data sent as a web page', faults: { '/morbidarium.data': { type: 'text/html' } },
    says: 'morbidarium.data could not be downloaded: the server sent a web page in its place' },
  { what: 'the program sent without its type', faults: { '/morbidarium.wasm': { type: 'application/octet-stream' } },
    says: null },
];

test('the page beyond the show in headless Chromium', { timeout: 150000 }, async (t) => {
  const [reference, server, browser] = await openAll(captureReference(native, 0), serve(site), launch(chromium));
  try {
    await t.test('the keys leave the picture; Ctrl-Break at once; play again', async () => {
      const page = await browser.context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(String(error)));
      try {
        await page.goto(server.url);
        const { breakMs } = await keysBreakAndPlayAgain(playwrightPage(page), reference.still);
        console.log(`# Chromium: Ctrl-Break by the keyboard inside the opening's hold ended the show in ${breakMs} ms`);
        assert.deepEqual(errors, [], 'errors on the page');
      } finally {
        await page.close();
      }
    });

    await t.test('sound withheld: "Sound could not start", then the show without sound', async () => {
      const page = await browser.context.newPage();
      // The context the page makes stays suspended, as where no sound
      // server answers.
      await page.addInitScript(() => {
        const Real = window.AudioContext;
        window.AudioContext = function (...settings) {
          const context = new Real(...settings);
          context.suspend();
          context.resume = () => new Promise(() => {});
          return context;
        };
      });
      try {
        await page.goto(server.url);
        const { noticeMs } = await soundWithheld(playwrightPage(page));
        console.log(`# Chromium with sound withheld: the notice ${noticeMs} ms after the click`);
      } finally {
        await page.close();
      }
    });

    await t.test('installed, the page plays with the server stopped', async () => {
      const own = await serve(site);
      const page = await browser.context.newPage();
      try {
        await page.goto(own.url);
        assert.equal(await page.evaluate(() => window.morbid.offline), true, 'no service worker');
        await own.close();
        await page.reload();
        await page.click('#start');
        await waitFor(page, async () => (await pageFrames(page)).length > 120, 30000,
          async () => `the page says ${JSON.stringify(await page.evaluate(() => window.morbid.lines))}`);
        assert.deepEqual(await page.evaluate(() => [window.morbid.notice, window.morbid.ended]), [null, null]);
      } finally {
        await page.close();
        await own.close();
      }
    });

    await t.test('a new build replaces the old one\'s cache', async () => {
      const copy = changedCopy();
      const own = await serve(site);
      const page = await browser.context.newPage();
      const caches = () => page.evaluate(async () => (await caches.keys()).filter((n) => n.startsWith('morbidarium-')));
      const version = (dir) => /const Version = '([^']+)'/.exec(fs.readFileSync(path.join(dir, 'service_worker.js'), 'utf8'))[1];
      try {
        await page.goto(own.url);
        assert.equal(await page.evaluate(() => window.morbid.offline), true, 'no service worker');
        assert.deepEqual(await caches(), [version(site)]);
        assert.notEqual(version(copy), version(site), 'the changed file made no new version');
        // The same address, the new build behind it.
        own.root(copy);
        await page.reload();
        await waitFor(page, async () => JSON.stringify(await caches()) === JSON.stringify([version(copy)]), 30000,
          async () => `the caches are ${JSON.stringify(await caches())}`);
        await page.reload();
        const css = await page.evaluate(async () => (await fetch('page.css')).text());
        assert.ok(css.includes('/* a new build */'), 'the page still gets the old build');
        assert.equal(await page.evaluate(async () => {
          const cached = await (await caches.open((await caches.keys())[0])).match('page.css');
          return cached ? (await cached.text()).includes('/* a new build */') : null;
        }), true, 'the new cache does not hold the new file');
      } finally {
        await page.close();
        await own.close();
        fs.rmSync(copy, { recursive: true, force: true });
      }
    });

    await t.test('installable, with the manifest\'s icons at their sizes', async () => {
      const manifest = JSON.parse(fs.readFileSync(path.join(site, 'manifest.webmanifest'), 'utf8'));
      const sizes = manifest.icons.map((icon) => icon.sizes);
      for (const wanted of ['192x192', '512x512']) assert.ok(sizes.includes(wanted), `no ${wanted} icon`);
      for (const icon of manifest.icons) assert.equal(pngSize(path.join(site, icon.src)), icon.sizes, icon.src);
      const own = await serve(site);
      const page = await browser.context.newPage();
      try {
        await page.goto(own.url);
        assert.equal(await page.evaluate(() => window.morbid.offline), true, 'no service worker');
        const session = await browser.context.newCDPSession(page);
        const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
        assert.deepEqual(installabilityErrors, [], 'Chromium would not install the page');
      } finally {
        await page.close();
        await own.close();
      }
    });

    for (const c of Downloads) {
      await t.test(c.what, async () => {
        const server = await serve(site);
        Object.assign(server.faults, c.faults);
        const page = await browser.context.newPage();
        try {
          await page.goto(server.url);
          if (c.says) {
            await waitFor(page, () => page.evaluate(() => window.morbid.notice !== null), 10000, async () => 'nothing said');
            assert.equal(await page.evaluate(() => window.morbid.notice), c.says);
            assert.ok((await page.evaluate(() => document.body.innerText)).includes(c.says), 'not on the page');
            assert.equal(await page.evaluate(() => document.getElementById('start').hidden), true,
              'the start control stays');
          } else {
            await page.click('#start');
            await waitFor(page, async () => (await pageFrames(page)).length > 60, 20000,
              async () => `the page says ${JSON.stringify(await page.evaluate(() => window.morbid.lines))}`);
            assert.equal(await page.evaluate(() => window.morbid.notice), null);
          }
        } finally {
          await page.close();
          await server.close();
        }
      });
    }
  } finally {
    await browser.close();
    await server.close();
  }
});
