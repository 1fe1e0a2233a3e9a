// The page in headless Chromium against the native capture of the same
// data: the opening picture on the canvas, the sound running, the song's
// position advancing, and the frames of the first positions as the
// capture has them (per position as many distinct frames, as
// demo_matches_capture holds demo's real clock to the capture); at the
// end, the page's keys as its listener queues them for the show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { serve } from './lib/server.mjs';
import { launch } from './lib/browser.mjs';
import { captureReference, pictureAgreement, RetraceHz } from './lib/reference.mjs';
import { distinctFramesByPosition, commonSubsequence, compareCounts } from './lib/framelog.mjs';
import { clickToStart, pageFrames, playInfo, audioState, canvasPicture, outputDir, waitFor, openAll } from './lib/page.mjs';

const site = process.env.MORBID_WEB_SITE;
const native = process.env.MORBID_NATIVE_BUILD;
const chromium = process.env.MORBID_CHROMIUM;

// The positions compared, played through in full: about 22 s of song.
const Compared = [0, 1, 2];

test('the built-in show in headless Chromium', { timeout: 150000 }, async (t) => {
  const [reference, server, browser] = await openAll(captureReference(native, Compared.at(-1)), serve(site),
    launch(chromium));
  const { page } = browser;
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  // Every instance of the program the page makes, for the key test.
  await page.addInitScript(() => {
    let create = null;
    window.morbidTest = { instances: [] };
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
  });
  try {
    await page.goto(server.url);
    await t.test('the page shows its first frame and waits for the click', async () => {
      await page.waitForFunction(() => document.querySelector('canvas') !== null, null, { timeout: 20000 });
      const text = await page.evaluate(() => document.body.innerText.toLowerCase());
      assert.match(text, /click to start/);
      await page.waitForLoadState('load');
      await page.waitForFunction(() => window.morbid?.timing?.previewMs !== null, null, { timeout: 20000 });
      const previewMs = await page.evaluate(() => window.morbid.timing.previewMs);
      const served = server.bytes();
      console.log(`# page load to its first frame (the preview): ${Math.round(previewMs)} ms; ` +
        `downloaded ${(served.total / 1e6).toFixed(2)} MB, of which data ${(served.data / 1e6).toFixed(2)} MB`);
      assert.equal(await pageFrames(page).then((frames) => frames.length), 0, 'the show runs before the click');
    });

    const { still } = reference;
    await clickToStart(page);
    const startedAt = Date.now();

    await t.test('a few seconds after the click the canvas shows the opening picture', async () => {
      // A moment inside the opening's still picture (frames first..last).
      const target = still.first + Math.round(RetraceHz / 2);
      await waitFor(page, async () => (await pageFrames(page)).at(-1)?.frame >= target, 30000,
        async () => `the page's frame log stops at frame ${(await pageFrames(page)).at(-1)?.frame}`);
      const { picture, frames } = await canvasPicture(page);
      const shown = frames.at(-1);
      await page.screenshot({ path: path.join(outputDir(), 'opening.png') });
      const timing = await page.evaluate(() => window.morbid.timing);
      console.log(`# the click to the show's first frame: ${Math.round(timing.firstFrameMs - timing.clickMs)} ms; ` +
        `frame ${shown.frame} ${((Date.now() - startedAt) / 1000).toFixed(1)} s after the click; ` +
        `screenshot in ${outputDir()}`);
      if (shown.frame <= still.last) {
        assert.equal(shown.hash, still.hash, `frame ${shown.frame}: Screen and DAC differ from the capture's`);
      }
      if (still.rgba) {
        const agreement = pictureAgreement(picture, still.rgba);
        assert.ok(agreement >= 0.99, `the canvas matches the capture's frame in ${(agreement * 100).toFixed(1)} % of its pixels`);
      } else {
        t.diagnostic('no ffmpeg: the canvas is compared by the frame log alone');
        assert.ok(picture.some((v, i) => i % 4 !== 3 && v > 16), 'the canvas is black');
      }
    });

    await t.test('the audio context runs', async () => {
      assert.equal(await audioState(page), 'running');
    });

    await t.test("the song's position advances", async () => {
      const seen = [];
      const last = Compared.at(-1);
      await waitFor(page, async () => {
        const info = await playInfo(page);
        if (info) seen.push(info.position * 256 + info.row);
        return info && info.position > last;
      }, 60000, async () => `the song stays at ${JSON.stringify(seen.slice(-3))}`);
      for (let i = 1; i < seen.length; ++i) {
        assert.ok(seen[i] >= seen[i - 1], `the song went back from ${seen[i - 1]} to ${seen[i]}`);
      }
      assert.ok(new Set(seen).size >= 10, `only ${new Set(seen).size} distinct rows seen`);
      assert.ok(await page.evaluate(() => window.morbidTest.instances.at(-1).morbidAudioNode instanceof AudioWorkletNode),
        "the song is not heard through the page's audio worklet");
      // The show logs the position it last polled: a scene that does not
      // poll to its end still shows frames of the last position compared.
      await waitFor(page, async () => ((await pageFrames(page)).at(-1)?.position ?? -1) > last, 30000,
        async () => `the show's log stays at ${JSON.stringify((await pageFrames(page)).at(-1))}`);
    });

    await t.test('the frames of the first positions are those of the capture', async () => {
      const frames = await pageFrames(page);
      fs.writeFileSync(path.join(outputDir(), 'page.log'),
        frames.map((f) => `${f.frame} ${f.position ?? '-'} ${f.row ?? '-'} ${f.hash}`).join('\n') + '\n');
      // The opening is counted in retraces: every picture the page shows
      // is the capture's, in the capture's order. A page that stalls
      // skips some (a figure, not a fault of the pictures).
      const opening = (list) => list.filter((f) => f.position === null).map((f) => f.hash)
        .filter((hash, i, all) => i === 0 || hash !== all[i - 1]);
      const wanted = opening(reference.frames);
      const got = opening(frames);
      const common = commonSubsequence(got, wanted);
      console.log(`# the opening on the page: ${got.length} of the capture's ${wanted.length} pictures, ` +
        `in ${frames.filter((f) => f.position === null).length} of its ` +
        `${reference.frames.filter((f) => f.position === null).length} frames`);
      assert.equal(common, got.length, `of the opening's ${got.length} pictures on the page only ${common} ` +
        "are the capture's, in its order");
      const shown = distinctFramesByPosition(frames);
      const captured = distinctFramesByPosition(reference.frames);
      for (const position of Compared) {
        const result = compareCounts(shown.get(position) ?? [], captured.get(position) ?? []);
        console.log(`# position ${position}: distinct frames page ${result.shown}, capture ${result.captured}, ` +
          `in common, in order ${result.common}`);
        assert.ok(result.shown >= 40, `position ${position} hardly moves on the page (${result.shown} frames)`);
        assert.ok(result.ok, `position ${position}: page ${result.shown}, capture ${result.captured} ` +
          `distinct frames (allowed ${result.allowed} apart)`);
      }
    });
    await t.test("the page's keys are queued for the show as the window's keys are", async () => {
      const Extended = 0x200000;
      // F10 is the picture's own, as the window's: the CRT look's toggle;
      // Page Up and Page Down the page's chapter keys.
      const LookToggle = 0x300002;
      const expected = {
        Escape: 27, Enter: 13, Backspace: 8, Tab: null, ' ': 0x20, a: 0x61, Z: 0x5a, '\u00e9': 0xe9,
        ArrowUp: Extended + 72, ArrowDown: Extended + 80, ArrowLeft: Extended + 75,
        ArrowRight: Extended + 77, Home: Extended + 71, End: Extended + 79, PageUp: null,
        PageDown: null, Insert: Extended + 82, Delete: Extended + 83,
        F1: Extended + 59, F2: Extended + 60, F5: Extended + 63, F6: Extended + 64,
        F10: LookToggle, Shift: null, F12: null,
      };
      // Sent to the picture, and to the page around it, which keeps its
      // own (a key on a button is the button's).
      const queued = await page.evaluate((names) => {
        const queue = window.morbidTest.instances.at(-1).morbidKeys;
        const push = queue.push;
        const send = (target) => names.map((key) => {
          let code = null;
          queue.push = (value) => { code = value; return push.call(queue, value); };
          const event = new KeyboardEvent('keydown', { key, cancelable: true, bubbles: true });
          target.dispatchEvent(event);
          queue.push = push;
          return code === null ? null : [code, event.defaultPrevented];
        });
        return { picture: send(document.querySelector('canvas')), page: send(document.getElementById('break')) };
      }, Object.keys(expected));
      const keys = Object.keys(expected);
      assert.deepEqual(Object.fromEntries(keys.map((key, i) => [key, queued.picture[i]?.[0] ?? null])), expected);
      for (const [i, key] of keys.entries()) {
        if (queued.picture[i]) assert.ok(queued.picture[i][1], `${key} on the picture goes on to the page as well`);
      }
      assert.deepEqual(queued.page.filter((code) => code !== null), [], 'keys away from the picture reach the show');
    });
    assert.deepEqual(errors, [], 'errors on the page');
  } finally {
    await browser.close();
    await server.close();
  }
});
