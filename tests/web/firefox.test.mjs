// The page in headless Firefox ESR, over Marionette (lib/firefox.mjs), with
// real clicks and keys and no autoplay setting: with a sound server of the
// test's own the audio context runs through the page's worklet and the
// opening's song positions 0 to 3 show the capture's distinct pictures
// within 2 % (MORBID_FIREFOX_RUNS runs, 1 unless told); the picture's
// keys, Ctrl-Break at once and play again, a part of the chapter list
// starting the show at its position (the capture's frame there, the song
// heard from there); without a sound server the
// page says that sound could not start and plays without it, and F10
// turns the CRT look on (the surface path's picture) and off; the sound
// settings through every question, as native setup with the same keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { serve } from './lib/server.mjs';
import { launchFirefox } from './lib/firefox.mjs';
import { startSoundServer } from './lib/sound_server.mjs';
import { captureReference } from './lib/reference.mjs';
import { openingPositions, keysBreakAndPlayAgain, soundWithheld, soundSettingsAsSetup, crtLookByF10, chapterStarts }
  from './lib/checks.mjs';
import { nativeSetup, tmuxAvailable, SettingsCases } from './lib/native_setup.mjs';
import { outputDir, openAll } from './lib/page.mjs';

const site = process.env.MORBID_WEB_SITE;
const native = process.env.MORBID_NATIVE_BUILD;
const firefox = process.env.MORBID_FIREFOX;
const runs = Number(process.env.MORBID_FIREFOX_RUNS ?? 1);
const LastPosition = 3;
// The part of the chapter list clicked: the final part.
const ChapterPosition = 56;

test('the built-in show in headless Firefox ESR', { skip: firefox ? false : 'no Firefox (MORBID_FIREFOX)', timeout: 150000 + runs * 90000 }, async (t) => {
  const [reference, server, sound] = await openAll(captureReference(native, ChapterPosition), serve(site), startSoundServer());
  try {
    await t.test('with sound: the opening against the capture, the keys, Ctrl-Break and play again', {
      skip: sound ? false : 'pulseaudio does not start',
    }, async () => {
      const browser = await launchFirefox(firefox, { env: { PULSE_SERVER: sound.address } });
      try {
        const { page } = browser;
        for (let run = 1; run <= runs; ++run) {
          await page.goto(server.url);
          const counts = await openingPositions(page, reference, LastPosition);
          for (const c of counts) {
            console.log(`# run ${run} position ${c.position}: distinct frames page ${c.shown}, capture ${c.captured}, ` +
              `in common, in order ${c.common}`);
          }
          const audio = await page.evaluate(() => [window.morbid.audioContext?.state,
            window.morbid.lines.filter((line) => /sound|audio/i.test(line))]);
          assert.deepEqual(audio, ['running', []], 'the sound');
          for (const c of counts) {
            assert.ok(Math.abs(c.shown - c.captured) <= c.allowed, `run ${run} position ${c.position}: ` +
              `page ${c.shown}, capture ${c.captured} distinct frames (allowed ${c.allowed} apart)`);
          }
        }
        await page.screenshot(path.join(outputDir(), 'firefox.png'));
        await page.goto(server.url);
        const { breakMs } = await keysBreakAndPlayAgain(page, reference.still);
        console.log(`# Firefox: Ctrl-Break by the keyboard inside the opening's hold ended the show in ${breakMs} ms`);
      } finally {
        await browser.close();
      }
    });
    await t.test('with sound: a part of the chapter list starts the show there', {
      skip: sound ? false : 'pulseaudio does not start',
    }, async () => {
      const browser = await launchFirefox(firefox, { env: { PULSE_SERVER: sound.address } });
      try {
        await browser.page.goto(server.url);
        const { firstFrameMs, missed } = await chapterStarts(browser.page, reference.frames, ChapterPosition);
        console.log(`# Firefox: the final part clicked, its first frame (the capture's, ${missed} after ` +
          `its first there) ${firstFrameMs} ms later`);
      } finally {
        await browser.close();
      }
    });
    await t.test('without a sound server: "Sound could not start", then the show without sound; F10, the CRT look', async () => {
      const browser = await launchFirefox(firefox, { env: { PULSE_SERVER: 'unix:/nonexistent/morbid-no-sound' } });
      try {
        await browser.page.goto(server.url);
        const { noticeMs } = await soundWithheld(browser.page);
        console.log(`# Firefox without sound: the notice ${noticeMs} ms after the click`);
        const { figures } = await crtLookByF10(browser.page, native);
        console.log(`# Firefox: ${figures}`);
      } finally {
        await browser.close();
      }
    });
    await t.test('the sound settings through every question, as setup', {
      skip: tmuxAvailable() ? false : 'tmux is not installed (native setup runs in it)',
    }, async () => {
      const c = SettingsCases[0];
      const [reference, browser] = await openAll(nativeSetup(native, c.steps),
        launchFirefox(firefox, { env: { PULSE_SERVER: 'unix:/nonexistent/morbid-no-sound' } }));
      try {
        await browser.page.goto(server.url);
        const { kept } = await soundSettingsAsSetup(browser.page, c.steps, reference);
        console.log(`# Firefox: ${reference.screens.length} screens as setup's, kept ${JSON.stringify(kept)}`);
        assert.equal(kept.length, 14);
      } finally {
        await browser.close();
      }
    });
  } finally {
    await server.close();
    if (sound) await sound.close();
  }
});
