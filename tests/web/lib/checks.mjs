// What a person does with the page, as checks that run in either browser
// (a page of lib/driver.mjs or lib/firefox.mjs): the sound that cannot
// start, the keys that leave the picture, Ctrl-Break at once and play
// again, the opening's pictures per song position against the capture,
// and the sound settings against native setup. Each returns figures for the test's log and throws on a fault.
import assert from 'node:assert/strict';
import { parseLog, distinctFramesByPosition, compareCounts } from './framelog.mjs';
import { RetraceHz } from './reference.mjs';
import { settled, FirstQuestion } from './native_setup.mjs';
import { frameDrawn, holdsToSurface, setBoxWidth, sharpPicture } from './crt.mjs';

async function frames(page) {
  return parseLog(await page.evaluate(() => (window.morbid?.frames ?? []).join('\n')));
}

async function waitUntil(page, predicate, timeout, describe) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await predicate()) return;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms: ${await describe()}`);
    await page.waitForTimeout(50);
  }
}

// The capture's first frame at a song position (the first retrace whose
// frame polled it or a later one).
export function firstFrameAt(captured, position) {
  return captured.find((f) => f.position !== null && f.position >= position);
}

// How many retraces a page may miss as a show goes live (a browser busy
// then, on a loaded machine), before its first frame.
const MissedAtStart = 3;

// The first frames of a show on the page started at a position, once the
// log has them: the first is not before the capture's first frame at
// that position, and the first one not served late (nor right after one:
// a late frame may show what was drawn for a later retrace) is the
// capture's frame of its number, the capture's first at that position or
// one of the next MissedAtStart. Returns {first, missed} (that frame, and
// how many retraces after the capture's first it is).
export async function firstLiveFrame(page, captured, position) {
  const wanted = firstFrameAt(captured, position);
  assert.ok(wanted, `the capture has no frame at position ${position}`);
  const usable = (shown) => shown.find((f, i) => !f.late && !(i > 0 && shown[i - 1].late));
  let shown = [];
  await waitUntil(page, async () => usable(shown = await frames(page)) !== undefined, 20000,
    async () => `frames ${JSON.stringify(shown.slice(0, 4))}; the page says ` +
      JSON.stringify(await page.evaluate(() => window.morbid.lines)));
  assert.ok(shown[0].frame >= wanted.frame,
    `the show started at ${position} shows frame ${shown[0].frame} before the capture's first there, ${wanted.frame}`);
  const first = usable(shown);
  assert.ok(first.frame <= wanted.frame + MissedAtStart,
    `the first frame of the show started at ${position} is frame ${first.frame}, the capture's ${wanted.frame}`);
  const facts = ({ frame, position: at, row, hash }) => ({ frame, position: at, row, hash });
  assert.deepEqual(facts(first), facts(captured.find((f) => f.frame === first.frame)),
    `frame ${first.frame} of the show started at ${position}`);
  return { first, missed: first.frame - wanted.frame };
}

// A part of the chapter list, clicked (by 'click') or taken with Enter
// (by 'key'): the show starts anew there; its first frame is the capture's
// at the first retrace of the part's position (number, position and
// picture; firstLiveFrame), the song heard is at that position and moves on, the part is
// marked in the list and the page's address names it. Returns
// {firstFrameMs, missed} (the click to that frame, on the page's clock;
// the retraces missed before it, firstLiveFrame).
export async function chapterStarts(page, captured, position, { by = 'click' } = {}) {
  const selector = `#chapters button[data-from="${position}"]`;
  if (by === 'key') {
    await page.evaluate((s) => document.querySelector(s).focus(), selector);
    await page.press('Enter');
  } else {
    await page.click(selector);
  }
  const { missed } = await firstLiveFrame(page, captured, position);
  let heard = null;
  await waitUntil(page, async () => {
    heard = await page.evaluate(() => window.morbid.playInfo());
    return heard !== null && heard.row >= 4;
  }, 5000, async () => `the song stays at ${JSON.stringify(heard)}`);
  assert.equal(heard.position, position, 'the position heard');
  const facts = await page.evaluate((s) => ({
    from: window.morbid.from,
    hash: window.location.hash,
    marked: document.querySelector(s).getAttribute('aria-current'),
    started: window.morbid.timing.latestFirstFrameMs - window.morbid.timing.latestClickMs,
  }), selector);
  // The mark follows the song within a quarter of a second.
  if (facts.marked !== 'true') {
    await page.waitForTimeout(300);
    facts.marked = await page.evaluate((s) => document.querySelector(s).getAttribute('aria-current'), selector);
  }
  assert.deepEqual([facts.from, facts.hash, facts.marked], [position, position > 0 ? `#from=${position}` : '', 'true']);
  return { firstFrameMs: Math.round(facts.started), missed };
}

// The page after a click on its start control, with the sound withheld:
// the notice within 3 s of the click, then the show without sound, its
// song on the show clock. Returns {noticeMs}.
export async function soundWithheld(page) {
  await page.click('#start');
  const clicked = Date.now();
  await waitUntil(page, () => page.evaluate(() => window.morbid.notice !== null), 3000,
    async () => `nothing said; the context is ${await page.evaluate(() => window.morbid.audioContext?.state)}`);
  const noticeMs = Date.now() - clicked;
  assert.equal(await page.evaluate(() => window.morbid.notice), 'Sound could not start.');
  await page.click('#notice button');
  // Some rows of the song, on the show clock.
  await waitUntil(page, () => page.evaluate(() => (window.morbid.playInfo()?.row ?? -1) >= 16), 30000,
    async () => `the song stays at ${JSON.stringify(await page.evaluate(() => window.morbid.playInfo()))}, ` +
      `the page says ${JSON.stringify(await page.evaluate(() => window.morbid.lines))}`);
  assert.equal(await page.evaluate(() => window.morbid.notice), null, 'the notice stays');
  const lines = await page.evaluate(() => window.morbid.lines);
  assert.ok(lines.some((line) => line.includes('plays without sound')), `the show does not say it plays without sound: ${lines}`);
  return { noticeMs };
}

// A show started on the page: the picture has the focus and takes keys;
// Tab leaves it for the Ctrl-Break button; Enter there ends the show
// (at once, inside the opening's hold); the start control comes back as
// "play again", and a click on it plays the show again. Returns
// {breakMs} (the key to the end).
export async function keysBreakAndPlayAgain(page, still) {
  await page.click('#start');
  const inHold = still.first + Math.round(RetraceHz);
  await waitUntil(page, async () => (await frames(page)).at(-1)?.frame >= inHold, 30000,
    async () => `the frame log stops at ${(await frames(page)).at(-1)?.frame}`);
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'canvas', 'the picture has not the focus');
  await page.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'break', 'Tab does not leave the picture');
  const pressed = Date.now();
  await page.press('Enter');
  await waitUntil(page, () => page.evaluate(() => window.morbid.ended !== null), 3000, async () => 'the show still runs');
  const breakMs = Date.now() - pressed;
  const shown = (await frames(page)).at(-1)?.frame;
  assert.equal(await page.evaluate(() => window.morbid.ended), 255, 'the exit code of Ctrl-Break');
  assert.ok(shown <= still.last, `the show ended only after the hold (frame ${shown})`);
  assert.ok(breakMs < 1000, `Ctrl-Break took ${breakMs} ms`);
  assert.deepEqual(await page.evaluate(() => [window.morbid.state, document.getElementById('start').hidden,
    document.getElementById('start').textContent]), ['ended', false, 'play again']);
  await page.click('#start');
  await waitUntil(page, async () => (await frames(page)).length > 120, 30000,
    async () => `the second show's log: ${(await frames(page)).length} frames`);
  assert.equal(await page.evaluate(() => window.morbid.ended), null, 'the second show ended');
  return { breakMs };
}

// The show from the click through the song's position last, per position
// as many distinct pictures as the capture within 2 %. Returns the counts.
export async function openingPositions(page, reference, last) {
  await page.click('#start');
  await waitUntil(page, async () => ((await frames(page)).at(-1)?.position ?? -1) > last, 120000,
    async () => `the show's log stays at ${JSON.stringify((await frames(page)).at(-1))}, the page says ` +
      JSON.stringify(await page.evaluate(() => window.morbid.lines)));
  const shown = distinctFramesByPosition(await frames(page));
  const captured = distinctFramesByPosition(reference.frames);
  const counts = [];
  for (let position = 0; position <= last; ++position) {
    const result = compareCounts(shown.get(position) ?? [], captured.get(position) ?? []);
    const allowed = Math.ceil(result.captured * 0.02);
    counts.push({ position, shown: result.shown, captured: result.captured, common: result.common, allowed });
  }
  return counts;
}

// The page's "Sound settings" driven with real keys on the picture, the
// steps of a nativeSetup run (lib/native_setup.mjs) that pressed the same
// keys: every screen of the dialog cell for cell as setup's (characters,
// attributes, the cursor), its result line on the picture and below it,
// and the settings kept the bytes setup wrote (after Esc, those kept
// before). Returns {kept}.
export async function soundSettingsAsSetup(page, steps, native) {
  const before = await page.evaluate(() => window.morbid.settings);
  await page.click('#settings');
  await waitUntil(page, () => page.evaluate(() => window.morbid.state === 'settings'), 10000,
    async () => `the page stays ${await page.evaluate(() => window.morbid.state)}`);
  const screen = () => page.evaluate(() => window.morbid.textScreen);
  let shown = null;
  for (const [index, keys] of steps.entries()) {
    for (const key of keys) await page.press(key);
    if (index === steps.length - 1) break;
    shown = await settled(screen, shown, index === 0 ? FirstQuestion : '');
    assert.ok(shown !== null, `no new screen after step ${index} (${keys.join(' ')})`);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'canvas', 'the picture has not the focus');
    assert.equal(shown, native.screens[index], `the screen after step ${index} (${keys.join(' ')})`);
  }
  await waitUntil(page, () => page.evaluate(() => window.morbid.state !== 'settings'), 10000,
    async () => 'the dialog does not end');
  const last = await screen();
  assert.equal(last.split('\n')[0].trimEnd(), native.result, 'the result line on the picture');
  const lines = await page.evaluate(() => window.morbid.lines);
  assert.ok(lines.includes(native.result), `the result line is not below the picture: ${lines}`);
  assert.equal(native.code, 0, 'native setup');
  const kept = await page.evaluate(() => window.morbid.settings);
  assert.deepEqual(kept, native.config ?? before, 'the settings kept');
  return { kept };
}

// F10 on the picture of a running show: the CRT look on, the canvas the
// box's size (960x720) holding the window's surface path's picture of its
// frame (native: the native build, for crt_picture); F10 again: the sharp
// canvas, the frame at 3 times nearest-neighbour. Returns the figures.
export async function crtLookByF10(page, native) {
  await setBoxWidth(page, 960);
  await page.evaluate(() => document.getElementById('canvas').focus());
  await page.press('F10');
  const look = await frameDrawn(page, 'look', 960, 720);
  const figures = holdsToSurface(native, look, '1', `the look (${look.drawn})`);
  assert.equal(await page.evaluate(() => window.morbid.look), '1', 'the setting after F10');
  await page.press('F10');
  const sharp = await frameDrawn(page, 'sharp', 960, 600);
  assert.ok(sharp.canvas.equals(sharpPicture(sharp.frame, 960, 600)),
    'with the look off the canvas is not the frame at 3 times, nearest-neighbour');
  assert.equal(await page.evaluate(() => window.morbid.look), '0', 'the setting after F10 again');
  return { figures };
}
