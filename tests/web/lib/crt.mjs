// The CRT look on the page, held to the window's: the canvas and the frame
// it shows read at one moment (window.morbid.frame()), the surface path's
// picture of that frame (the native tests/web/crt_picture, Crt::CrtScaler),
// and how far two pictures agree. For a page of either driver
// (lib/driver.mjs, lib/firefox.mjs).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { waitFor } from './page.mjs';

// The canvas's pixels and the frame they show: {width, height, canvas
// (RGBA bytes), drawn, frame: {width, height, rgba}}, or null before a
// frame.
export async function readShown(page) {
  const read = await page.evaluate(() => {
    const frame = window.morbid.frame();
    if (frame === null) return null;
    const canvas = document.getElementById('canvas');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const encode = (bytes) => {
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
      return btoa(text);
    };
    return { width: canvas.width, height: canvas.height, canvas: encode(pixels), drawn: frame.drawn,
      frame: { width: frame.width, height: frame.height, rgba: encode(frame.rgba) } };
  });
  if (read === null) return null;
  read.canvas = Buffer.from(read.canvas, 'base64');
  read.frame.rgba = Buffer.from(read.frame.rgba, 'base64');
  return read;
}

// The picture's box at width CSS pixels (4:3).
export async function setBoxWidth(page, width) {
  await page.evaluate((w) => { document.getElementById('screen').style.width = `${w}px`; }, width);
}

// Waits for a frame of the show drawn as drawn ('sharp', 'webgl',
// 'processor', or 'look' for either of the last two) on a canvas of width
// x height, with something on it, and returns it (readShown).
export async function frameDrawn(page, drawn, width, height) {
  let last = null;
  const wanted = drawn === 'look' ? ['webgl', 'processor'] : [drawn];
  await waitFor(page, async () => {
    last = await page.evaluate(() => {
      const frame = window.morbid.frame();
      const canvas = document.getElementById('canvas');
      if (frame === null) return null;
      let sum = 0;
      for (let i = 0; i < frame.rgba.length; i += 4) sum += frame.rgba[i] + frame.rgba[i + 1] + frame.rgba[i + 2];
      return { drawn: frame.drawn, width: canvas.width, height: canvas.height, mean: sum / (frame.rgba.length * 0.75) };
    });
    return last !== null && wanted.includes(last.drawn) && last.width === width && last.height === height &&
      last.mean > 20;
  }, 20000, async () => `the page shows ${JSON.stringify(last)}`);
  return readShown(page);
}

// The window's surface path's picture of frame at width x height with the
// look ('1', 'grille' or '0').
export function surfacePicture(native, frame, width, height, look) {
  const program = path.join(native, 'tests/web/crt_picture');
  const run = spawnSync(program, [frame.width, frame.height, width, height, look].map(String),
    { input: frame.rgba, maxBuffer: 1 << 27 });
  assert.equal(run.status, 0, `crt_picture: ${run.stderr}`);
  return run.stdout;
}

// How far two RGBA pictures agree: the share of pixels whose channels are
// each within 2 levels, the share exactly equal, the largest difference.
export function agreement(a, b) {
  assert.equal(a.length, b.length, 'the pictures differ in size');
  let within = 0;
  let exact = 0;
  let worst = 0;
  for (let i = 0; i < a.length; i += 4) {
    const difference = Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2]));
    if (difference <= 2) ++within;
    if (difference === 0) ++exact;
    worst = Math.max(worst, difference);
  }
  const pixels = a.length / 4;
  return { within: within / pixels, exact: exact / pixels, worst };
}

// The canvas read (readShown) held to the surface path's picture of the
// frame it shows: 99.9 % of the pixels within 2 levels. Returns a line
// for the test's log.
export function holdsToSurface(native, read, look, label) {
  const result = agreement(read.canvas, surfacePicture(native, read.frame, read.width, read.height, look));
  const figures = `${(result.within * 100).toFixed(3)} % of the pixels within 2 levels of the surface path's, ` +
    `${(result.exact * 100).toFixed(3)} % equal, at most ${result.worst} apart`;
  assert.ok(result.within >= 0.999, `${label} at ${read.width}x${read.height}: only ${figures}`);
  return `${label} at ${read.width}x${read.height}: ${figures}`;
}

// The frame scaled nearest-neighbour to width x height (whole multiples),
// as the sharp canvas holds it.
export function sharpPicture(frame, width, height) {
  const out = Buffer.alloc(width * height * 4);
  const across = width / frame.width;
  const down = height / frame.height;
  for (let y = 0; y < height; ++y) {
    const row = Math.floor(y / down) * frame.width;
    for (let x = 0; x < width; ++x) {
      const from = (row + Math.floor(x / across)) * 4;
      frame.rgba.copy(out, (y * width + x) * 4, from, from + 4);
    }
  }
  return out;
}
