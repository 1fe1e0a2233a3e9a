// The page's "Sound settings" in headless Chromium, with real keys on the
// picture, against the native setup program in a tmux pane pressed the
// same keys: each screen of the dialog cell for cell, the result line and
// the bytes of MIDAS.CFG, kept in the browser (an Esc keeps what was kept
// before); the kept settings after a reload, written for the show; and
// the player's own files without a MIDAS.CFG, offered the settings before
// their show, which then plays with those chosen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { serve } from './lib/server.mjs';
import { launch } from './lib/browser.mjs';
import { makeData } from './lib/reference.mjs';
import { playwrightPage } from './lib/driver.mjs';
import { soundSettingsAsSetup } from './lib/checks.mjs';
import { nativeSetup, tmuxAvailable, SettingsCases } from './lib/native_setup.mjs';
import { pageFrames, waitFor, openAll } from './lib/page.mjs';

const site = process.env.MORBID_WEB_SITE;
const native = process.env.MORBID_NATIVE_BUILD;
const chromium = process.env.MORBID_CHROMIUM;

// The MIDAS.CFG each show of the page was given, read from its instance.
function watchInstances() {
  let create = null;
  window.morbidTest = { instances: [], config: (file) => {
    const instance = window.morbidTest.instances.at(-1);
    try {
      return Array.from(instance.FS.readFile(file));
    } catch (error) {
      return String(error);
    }
  } };
  Object.defineProperty(window, 'createMorbidarium', {
    configurable: true,
    get: () => create,
    set: (made) => {
      create = (settings) => made(settings).then((instance) => {
        window.morbidTest.instances.push(instance);
        return instance;
      });
    },
  });
}

test('the sound settings on the page in headless Chromium', {
  skip: tmuxAvailable() ? false : 'tmux is not installed (native setup runs in it)', timeout: 200000,
}, async (t) => {
  const [server, browser, data, ...references] = await openAll(serve(site), launch(chromium), makeData(native),
    ...SettingsCases.map((c) => nativeSetup(native, c.steps)));
  const { page } = browser;
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.addInitScript(watchInstances);
  try {
    await page.goto(server.url);
    assert.equal(await page.evaluate(() => window.morbid.settings), null, 'settings kept before any');
    for (const [index, c] of SettingsCases.entries()) {
      await t.test(c.what, async () => {
        const { kept } = await soundSettingsAsSetup(playwrightPage(page), c.steps, references[index]);
        console.log(`# ${c.what}: ${references[index].screens.length} screens as setup's, kept ${JSON.stringify(kept)}`);
        assert.equal(await page.evaluate(() => window.morbid.state), 'waiting');
      });
    }
    const last = references.at(-1).config;
    assert.equal(last.length, 14);

    await t.test('kept after a reload, and written for the show', async () => {
      await page.reload();
      assert.deepEqual(await page.evaluate(() => window.morbid.settings), last);
      await page.click('#start');
      await waitFor(page, async () => (await pageFrames(page)).length > 60, 30000,
        async () => `the page says ${JSON.stringify(await page.evaluate(() => window.morbid.lines))}`);
      assert.deepEqual(await page.evaluate(() => window.morbidTest.config('/data/MIDAS.CFG')), last);
    });

    await t.test('own files without MIDAS.CFG: the settings offered, then the show with them', async () => {
      await page.reload();
      await page.setInputFiles('#own-data-folder', data);
      await page.waitForSelector('#own-data-play:not([hidden])', { timeout: 30000 });
      await page.click('#own-data-play');
      await waitFor(page, () => page.evaluate(() => window.morbid.notice !== null), 20000, async () => 'nothing said');
      assert.match(await page.evaluate(() => window.morbid.notice),
        /^These files have no MIDAS\.CFG: the show plays with the sound settings kept in this browser/);
      await page.click('#notice button:nth-of-type(2)');
      await waitFor(page, () => page.evaluate(() => (window.morbid.textScreen ?? '').includes('Select Sound Card')),
        20000, async () => `the page is ${await page.evaluate(() => window.morbid.state)}`);
      // The Sound Blaster's first question, then Esc: nothing saved, the
      // offer again; then No Sound.
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      await waitFor(page, () => page.evaluate(() => (window.morbid.textScreen ?? '').includes('Port Address')),
        10000, async () => 'no second question');
      await page.keyboard.press('Escape');
      await waitFor(page, () => page.evaluate(() => window.morbid.notice !== null), 20000, async () => 'no offer again');
      assert.deepEqual(await page.evaluate(() => window.morbid.settings), last, 'Esc changed the settings');
      await page.click('#notice button:nth-of-type(2)');
      await waitFor(page, () => page.evaluate(() => (window.morbid.textScreen ?? '').includes('Select Sound Card')),
        20000, async () => `the page is ${await page.evaluate(() => window.morbid.state)}`);
      await page.keyboard.press('Enter');
      await waitFor(page, async () => (await pageFrames(page)).length > 60, 30000,
        async () => `the page says ${JSON.stringify(await page.evaluate(() => window.morbid.lines))}`);
      assert.deepEqual(await page.evaluate(() => window.morbidTest.config('/user/MIDAS.CFG')), last);
      assert.equal(await page.evaluate(() => window.morbid.state), 'running');
    });
    assert.deepEqual(errors, [], 'errors on the page');
  } finally {
    await browser.close();
    await server.close();
    fs.rmSync(data, { recursive: true, force: true });
  }
});
