// The chapters on the page in headless Chromium, against the native
// capture of the same data: the list of the parts under the picture; the
// page opened with #from=N waits for the click and starts the show there
// (its first frame the capture's at the first retrace of N, or one of the
// next few where the page misses retraces as it goes live; the song heard
// from there); a part clicked, or taken with Enter, while a show
// runs starts the show anew at its position; an address whose from= is not
// a position of the song says so, and the click starts the show from its
// beginning.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { serve } from './lib/server.mjs';
import { launch } from './lib/browser.mjs';
import { playwrightPage } from './lib/driver.mjs';
import { captureReference } from './lib/reference.mjs';
import { chapterStarts, firstLiveFrame } from './lib/checks.mjs';
import { openAll, outputDir, pageFrames, waitFor } from './lib/page.mjs';

const site = process.env.MORBID_WEB_SITE;
const native = process.env.MORBID_NATIVE_BUILD;
const chromium = process.env.MORBID_CHROMIUM;

// The parts as the list names them, and the positions the sequences
// begin them at.
const Parts = [
  ['Part one', 0], ['Part two', 28], ['Part three', 40], ['The final part', 56], ['The closing', 62],
];

// Addresses whose from= is no position of the song, and what the page says.
const BadValues = [
  ['abc', 'from=abc in the address is not a song position'],
  ['', 'from= in the address is not a song position'],
  ['-3', 'from=-3 in the address is not a song position'],
  ['4.5', 'from=4.5 in the address is not a song position'],
  ['66', "from=66 in the address is past the song's last position, 65"],
];

test('the chapters on the page', { timeout: 90000 }, async (t) => {
  const [reference, server, browser] = await openAll(captureReference(native, 56, { still: false }), serve(site),
    launch(chromium));
  const { page } = browser;
  const driven = playwrightPage(page);
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  const lines = () => page.evaluate(() => window.morbid.lines);
  const startText = () => page.evaluate(() => document.getElementById('start').textContent);
  try {
    await t.test('the list names the parts and their positions, under the picture', async () => {
      await page.goto(server.url);
      await page.waitForLoadState('load');
      const listed = await page.evaluate(() => Array.from(document.querySelectorAll('#chapters button'), (b) => ({
        text: b.textContent, from: b.dataset.from, below: b.getBoundingClientRect().top >=
          document.getElementById('canvas').getBoundingClientRect().bottom,
      })));
      assert.deepEqual(listed.map((b) => Number(b.from)), Parts.map(([, position]) => position));
      for (const [i, b] of listed.entries()) {
        assert.ok(b.text.startsWith(Parts[i][0]) && b.text.endsWith(`position ${Parts[i][1]}`),
          `"${b.text}" does not name ${Parts[i][0]} at position ${Parts[i][1]}`);
        assert.ok(b.below, `"${b.text}" is not under the picture`);
      }
      assert.deepEqual(await page.evaluate(() => window.morbid.chapters),
        Parts.map(([name, position]) => ({ name, position })));
    });

    await t.test('#from=56 waits for the click, then the show starts there', async () => {
      await page.goto(`${server.url}#from=56`);
      await page.waitForLoadState('load');
      assert.ok((await lines()).includes('The show starts at the final part (position 56) on the click'),
        JSON.stringify(await lines()));
      assert.equal(await startText(), 'click to start at the final part (position 56)');
      await page.waitForTimeout(300);
      assert.equal((await pageFrames(page)).length, 0, 'the show runs before the click');
      await page.click('#start');
      const { first, missed } = await firstLiveFrame(driven, reference.frames, 56);
      const timing = await page.evaluate(() => window.morbid.timing);
      console.log(`# #from=56: the click to the first frame (frame ${first.frame}, the capture's, ` +
        `${missed} after its first at 56) ${Math.round(timing.latestFirstFrameMs - timing.latestClickMs)} ms`);
      await waitFor(page, async () => (await page.evaluate(() => window.morbid.playInfo()))?.row >= 4, 5000,
        async () => `the song stays at ${JSON.stringify(await page.evaluate(() => window.morbid.playInfo()))}`);
      assert.equal((await page.evaluate(() => window.morbid.playInfo())).position, 56);
      assert.equal(await page.evaluate(() => window.morbid.audioContext.state), 'running');
    });

    await t.test('a part clicked, or taken with Enter, starts the show anew there', async () => {
      const byClick = await chapterStarts(driven, reference.frames, 40);
      await page.screenshot({ path: path.join(outputDir(), 'chapters.png'), fullPage: true });
      const byKey = await chapterStarts(driven, reference.frames, 28, { by: 'key' });
      console.log(`# a part clicked: position 40 in ${byClick.firstFrameMs} ms, by Enter 28 in ` +
        `${byKey.firstFrameMs} ms (the click to the first frame; retraces missed before it ` +
        `${byClick.missed}, ${byKey.missed})`);
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'canvas', 'the picture has not the focus');
    });

    await t.test('Page Down and Page Up on the picture go from part to part, as in the window', async () => {
      // The show runs at part two with the picture focused (above).
      const arrives = async (position) => waitFor(page, async () => {
        const info = await page.evaluate(() => window.morbid.playInfo());
        return (await page.evaluate(() => window.morbid.from)) === position && info?.position >= position;
      }, 15000, async () => `from ${await page.evaluate(() => window.morbid.from)}, the song at ` +
        JSON.stringify(await page.evaluate(() => window.morbid.playInfo())));
      await page.focus('canvas');
      await page.keyboard.press('PageDown');
      await arrives(40);
      // Within the part's first two seconds: the part before.
      await page.keyboard.press('PageUp');
      await arrives(28);
      assert.equal(await page.evaluate(() => window.location.hash), '#from=28');
    });

    await t.test('a from= that is no position of the song is said, and the start is the show\'s own', async () => {
      for (const [value, said] of BadValues) {
        // A page opened anew (another from= on the same page is a hash change).
        await page.goto('about:blank');
        await page.goto(`${server.url}#from=${value}`);
        await page.waitForLoadState('load');
        const shown = await lines();
        assert.ok(shown.some((line) => line.startsWith(said) && line.endsWith('the show starts from its beginning')),
          `#from=${value}: ${JSON.stringify(shown)}`);
        assert.deepEqual([await page.evaluate(() => window.morbid.from), await startText()], [0, 'click to start'],
          `#from=${value}`);
      }
      // Changed on the open page, the address prepares the next start.
      await page.evaluate(() => { window.location.hash = '#from=28'; });
      await waitFor(page, () => page.evaluate(() => window.morbid.from === 28), 2000, startText);
      assert.equal(await startText(), 'click to start at part two (position 28)');
      await page.evaluate(() => { window.location.hash = '#from=x'; });
      await waitFor(page, () => page.evaluate(() => window.morbid.from === 0), 2000, startText);
      await page.click('#start');
      await waitFor(page, async () => (await pageFrames(page)).length > 0, 20000,
        async () => `no frame; the page says ${JSON.stringify(await lines())}`);
      // The opening's first frames (a page may miss the very first
      // retraces as it starts), as the capture has them.
      const first = (await pageFrames(page))[0];
      assert.ok(first.position === null && first.frame < 70, `the show starts at ${JSON.stringify(first)}`);
      if (!first.late) {
        assert.equal(first.hash, reference.frames.find((f) => f.frame === first.frame).hash, 'the first frame');
      }
    });
    assert.deepEqual(errors, [], 'errors on the page');
  } finally {
    await browser.close();
    await server.close();
  }
});
