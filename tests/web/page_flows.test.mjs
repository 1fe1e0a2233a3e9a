// The page in headless Chromium as a person meets it beyond the show
// itself, with real clicks and keys: the picture's keys, Ctrl-Break at
// once inside the opening's hold and play again; an audio context that
// does not start (sound withheld: the context is held suspended); and
// downloads that fail, each said in words that name the file, or a
// program served with the wrong type, which still plays; and the page
// once its service worker is installed, reloaded and played with the
// server stopped. Each case that its service worker must not serve from
// an earlier one's cache has a server (an origin) of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { serve } from './lib/server.mjs';
import { launch } from './lib/browser.mjs';
import { captureReference } from './lib/reference.mjs';
import { playwrightPage } from './lib/driver.mjs';
import { keysBreakAndPlayAgain, soundWithheld } from './lib/checks.mjs';
import { pageFrames, waitFor, openAll } from './lib/page.mjs';

const site = process.env.MORBID_WEB_SITE;
const native = process.env.MORBID_NATIVE_BUILD;
const chromium = process.env.MORBID_CHROMIUM;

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
