// "Play your own data" on the page: a chosen folder or files checked with
// datacheck's messages, and what the show itself says when it is played
// anyway: a short picture's run-time error, a song it cannot play, a
// picture of 8 GiB. The check reads no file (it compares sizes); Play
// reads them, and a file that cannot be read is named; files without a
// MIDAS.CFG are offered the sound settings first. Each case on a
// fresh page; nothing may hang.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { serve } from './lib/server.mjs';
import { launch } from './lib/browser.mjs';
import { makeData } from './lib/reference.mjs';
import { pageFrames, pageText, waitFor, openAll } from './lib/page.mjs';

const site = process.env.MORBID_WEB_SITE;
const native = process.env.MORBID_NATIVE_BUILD;
const chromium = process.env.MORBID_CHROMIUM;

// The header of an XM file (the format the show's kit does not play),
// padded past the smallest song the kit reads.
function extendedModule() {
  const bytes = new Uint8Array(4096);
  const text = (at, string) => [...string].forEach((c, i) => { bytes[at + i] = c.charCodeAt(0); });
  text(0, 'Extended Module: ');
  text(17, 'not the song');
  bytes[37] = 0x1a;
  text(38, 'FastTracker v2.00');
  bytes[58] = 0x04; // version 1.04
  bytes[59] = 0x01;
  bytes[60] = 20;   // header size 276 (0x114)
  bytes[61] = 0x01;
  return bytes;
}

const Cases = [
  {
    what: 'a chosen folder missing a file',
    change: (dir) => fs.rmSync(path.join(dir, 'DATA07.DAT')),
    messages: ['File missing: DATA07.DAT'],
  },
  {
    what: 'a damaged picture',
    change: (dir) => fs.truncateSync(path.join(dir, 'DATA20.DAT'), 100),
    messages: ['File damaged: DATA20.DAT'],
    // The opening's picture: demo's run-time error, exit code 100.
    shows: 'Runtime error 100 at LoadPicture(data20.dat)',
    exitCode: 100,
  },
  {
    what: 'a picture of 8 GiB',
    change: (dir) => fs.truncateSync(path.join(dir, 'DATA20.DAT'), 8 * 2 ** 30),
    messages: ['File damaged: DATA20.DAT'],
    // Too large for a picture: refused before it is read.
    shows: 'Runtime error 203 at LoadPicture(data20.dat)',
    exitCode: 203,
  },
  {
    what: 'a file gone between the check and Play',
    change: () => {},
    messages: [],
    gone: 'DATA20.DAT',
    says: 'DATA20.DAT could not be read',
  },
  {
    what: 'an XM as the song',
    change: (dir) => fs.writeFileSync(path.join(dir, 'MUSIC.DAT'), extendedModule()),
    messages: ['File damaged: MUSIC.DAT'],
    shows: 'Error: Unknown module format',
    exitCode: 0,
  },
  {
    what: 'the files chosen one by one, in lower case, without MIDAS.CFG',
    change: (dir) => {
      for (const name of fs.readdirSync(dir)) fs.renameSync(path.join(dir, name), path.join(dir, name.toLowerCase()));
    },
    input: 'files',
    messages: [],
    plays: true,
  },
];

// The click on Play for files without a MIDAS.CFG: the page says so over
// the picture and offers the sound settings; its Play plays with the
// page's own.
async function playWithoutConfig(page) {
  await page.click('#own-data-play');
  await waitFor(page, () => page.evaluate(() => window.morbid.notice !== null), 20000,
    async () => `the page says:\n${await pageText(page)}`);
  assert.match(await page.evaluate(() => window.morbid.notice), /^These files have no MIDAS\.CFG: the show plays with the page's own sound settings/);
  assert.deepEqual(await page.$$eval('#notice button', (nodes) => nodes.map((n) => n.textContent)),
    ['Play', 'Sound settings']);
  await page.click('#notice button:first-of-type');
}

test('own data on the page', { timeout: 240000 }, async (t) => {
  const [server, browser, original] = await openAll(serve(site), launch(chromium), makeData(native));
  const { page } = browser;
  try {
    for (const c of Cases) {
      await t.test(c.what, async () => {
        const dir = fs.mkdtempSync(`${original}-case-`);
        for (const name of fs.readdirSync(original)) fs.copyFileSync(path.join(original, name), path.join(dir, name));
        c.change(dir);
        const errors = [];
        const onError = (error) => errors.push(String(error));
        page.on('pageerror', onError);
        try {
          await page.goto(server.url);
          // Every read of a file's bytes, counted.
          await page.evaluate(() => {
            window.morbidReads = [];
            for (const method of ['arrayBuffer', 'text', 'stream']) {
              const original = Blob.prototype[method];
              Blob.prototype[method] = function (...args) {
                window.morbidReads.push(this.name ?? `a part of ${this.size} bytes`);
                return original.apply(this, args);
              };
            }
          });
          if (c.input === 'files') {
            await page.setInputFiles('#own-data-files', fs.readdirSync(dir).map((name) => path.join(dir, name)));
          } else {
            await page.setInputFiles('#own-data-folder', dir);
          }
          // datacheck's lines under its heading, and a button to play.
          await page.waitForSelector('#own-data-play:not([hidden])', { timeout: 30000 });
          const lines = await page.$$eval('#own-data-messages > div', (nodes) => nodes.map((n) => n.textContent));
          assert.equal(lines[0], 'Checking Data Files');
          if (c.messages.length > 0) {
            assert.deepEqual(lines.slice(1), c.messages);
            assert.equal(await page.textContent('#own-data-play'), 'Play anyway');
          } else {
            assert.equal(lines.length, 2, lines.join('\n'));
            assert.equal(await page.textContent('#own-data-play'), 'Play');
          }
          assert.equal((await pageFrames(page)).length, 0, 'the show started before the click');
          assert.deepEqual(await page.evaluate(() => window.morbidReads), [], 'the check read files');
          if (c.gone) {
            fs.rmSync(path.join(dir, c.gone));
            await page.click('#own-data-play');
            await waitFor(page, async () => (await pageText(page)).includes(c.says), 20000,
              async () => `the page says:\n${await pageText(page)}`);
            assert.equal(await page.evaluate(() => window.morbid.state), 'waiting', 'a show started');
          }
          if (c.shows) {
            await playWithoutConfig(page);
            await waitFor(page, async () => (await pageText(page)).includes(c.shows), 60000,
              async () => `the page says:\n${await pageText(page)}`);
            // The program has ended, and the page still answers at once.
            await waitFor(page, () => page.evaluate(() => window.morbid.ended !== null), 10000,
              async () => 'the show still runs');
            assert.equal(await page.evaluate(() => window.morbid.ended), c.exitCode, 'the exit code');
          }
          if (c.plays) {
            await playWithoutConfig(page);
            await waitFor(page, async () => (await pageFrames(page)).length > 120, 30000,
              async () => `the page says:\n${await pageText(page)}`);
          }
          assert.deepEqual(errors, [], 'errors on the page');
        } finally {
          page.off('pageerror', onError);
          fs.rmSync(dir, { recursive: true, force: true });
        }
      });
    }
  } finally {
    await browser.close();
    await server.close();
    fs.rmSync(original, { recursive: true, force: true });
  }
});
