// The CRT look on the page in headless Chromium, held to the window's
// surface path: the canvas's pixels against what the native scaler
// (tests/web/crt_picture, Crt::CrtScaler) draws from the same frame, at
// 960x720 and 1280x960, through WebGL and on the processor; F10 on the
// picture turning it off (the canvas then the sharp picture of today,
// byte for byte) and on again; the setting kept in the browser for the
// next visit, and taken from the page's address (?crt=).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { serve } from './lib/server.mjs';
import { launch } from './lib/browser.mjs';
import { waitFor, openAll, outputDir } from './lib/page.mjs';

const site = process.env.MORBID_WEB_SITE;
const native = process.env.MORBID_NATIVE_BUILD;
const chromium = process.env.MORBID_CHROMIUM;

// What the page's WebGL is told of the machine: webgl hides the drawer's
// name (SwiftShader here, which the page leaves for the processor, as the
// window leaves llvmpipe for its surface path), so the shader draws;
// processor gives the page no WebGL at all.
function browserShim(kind) {
  if (kind === 'webgl') {
    const getExtension = WebGLRenderingContext.prototype.getExtension;
    WebGLRenderingContext.prototype.getExtension = function (name) {
      return name === 'WEBGL_debug_renderer_info' ? null : getExtension.call(this, name);
    };
  } else {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, options) {
      return type === 'webgl' || type === 'experimental-webgl' ? null : getContext.call(this, type, options);
    };
  }
}

// The canvas's pixels and the frame they show, read at one moment.
async function shown(page) {
  const read = await page.evaluate(() => {
    const frame = window.morbid.frame();
    if (frame === null) return null;
    const canvas = document.getElementById('canvas');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const encode = (bytes) => {
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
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

// The window's surface path's picture of frame at width x height.
function surfacePicture(frame, width, height, look) {
  const program = path.join(native, 'tests/web/crt_picture');
  const run = spawnSync(program, [frame.width, frame.height, width, height, look].map(String),
    { input: frame.rgba, maxBuffer: 1 << 27 });
  assert.equal(run.status, 0, `crt_picture: ${run.stderr}`);
  return run.stdout;
}

// The share of pixels whose channels are each within 2 levels, the share
// exactly equal, the largest difference.
function agreement(a, b) {
  assert.equal(a.length, b.length);
  let within = 0;
  let exact = 0;
  let worst = 0;
  for (let i = 0; i < a.length; i += 4) {
    const difference = Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2]));
    if (difference <= 2) ++within;
    if (difference === 0) ++exact;
    worst = Math.max(worst, difference);
  }
  return { within: within / (a.length / 4), exact: exact / (a.length / 4), worst };
}

// The frame scaled nearest-neighbour to width x height (whole multiples).
function sharpPicture(frame, width, height) {
  const out = Buffer.alloc(width * height * 4);
  const across = width / frame.width;
  const down = height / frame.height;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      frame.rgba.copy(out, (y * width + x) * 4, ((Math.floor(y / down) * frame.width) + Math.floor(x / across)) * 4,
        ((Math.floor(y / down) * frame.width) + Math.floor(x / across)) * 4 + 4);
    }
  }
  return out;
}

// The picture's box at width CSS pixels (4:3, one device pixel each).
async function boxWidth(page, width) {
  await page.evaluate((w) => { document.getElementById('screen').style.width = `${w}px`; }, width);
}

// Waits for a frame of the show drawn as drawn on a canvas of width x
// height, with something on it, and returns it.
async function frameDrawn(page, drawn, width, height) {
  let last = null;
  await waitFor(page, async () => {
    last = await page.evaluate(() => {
      const frame = window.morbid.frame();
      const canvas = document.getElementById('canvas');
      if (frame === null) return null;
      let sum = 0;
      for (let i = 0; i < frame.rgba.length; i += 4) sum += frame.rgba[i] + frame.rgba[i + 1] + frame.rgba[i + 2];
      return { drawn: frame.drawn, width: canvas.width, height: canvas.height, mean: sum / (frame.rgba.length * 0.75) };
    });
    return last !== null && last.drawn === drawn && last.width === width && last.height === height && last.mean > 20;
  }, 20000, async () => `the page shows ${JSON.stringify(last)}`);
  return shown(page);
}

// The canvas held to the surface path's picture of the frame it shows.
function holdsToSurface(t, read, look, label) {
  const wanted = surfacePicture(read.frame, read.width, read.height, look);
  const result = agreement(read.canvas, wanted);
  t.diagnostic(`${label} at ${read.width}x${read.height}: ${(result.within * 100).toFixed(3)} % of the pixels ` +
    `within 2 levels of the surface path's, ${(result.exact * 100).toFixed(3)} % equal, at most ${result.worst} apart`);
  assert.ok(result.within >= 0.999, `${label} at ${read.width}x${read.height}: only ` +
    `${(result.within * 100).toFixed(3)} % of the pixels within 2 levels (at most ${result.worst} apart)`);
}

test('the CRT look on the page', { timeout: 90000 }, async (t) => {
  const [server, browser] = await openAll(serve(site), launch(chromium));
  const errors = [];
  try {
    const page = await browser.context.newPage();
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.addInitScript(browserShim, 'webgl');

    await t.test('?crt=1 turns the look on, kept in the browser', async () => {
      await page.goto(`${server.url}?crt=1`);
      assert.equal(await page.evaluate(() => window.morbid.look), '1');
      assert.equal(await page.getAttribute('#crt', 'aria-pressed'), 'true');
      assert.equal(await page.evaluate(() => window.localStorage.getItem('morbidarium.crt')), '1');
    });

    await t.test('through WebGL the canvas is the surface path\'s picture', async () => {
      await boxWidth(page, 960);
      await page.click('#start');
      holdsToSurface(t, await frameDrawn(page, 'webgl', 960, 720), '1', 'WebGL');
      // A larger box: the program draws the frame again at its size.
      await boxWidth(page, 1280);
      const large = await frameDrawn(page, 'webgl', 1280, 960);
      holdsToSurface(t, large, '1', 'WebGL');
      await page.screenshot({ path: path.join(outputDir(), 'crt-webgl.png') });
    });

    await t.test('F10 turns the look off (today\'s sharp canvas) and on again', async () => {
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'canvas', 'the picture has not the focus');
      await page.keyboard.press('F10');
      const sharp = await frameDrawn(page, 'sharp', 1280, 800);
      assert.ok(sharp.canvas.equals(sharpPicture(sharp.frame, 1280, 800)),
        'the canvas is not the frame at 4 times, nearest-neighbour');
      assert.equal(await page.evaluate(() => window.morbid.look), '0');
      assert.equal(await page.evaluate(() => window.localStorage.getItem('morbidarium.crt')), '0');
      assert.equal(await page.getAttribute('#crt', 'aria-pressed'), 'false');
      await page.keyboard.press('F10');
      await frameDrawn(page, 'webgl', 1280, 960);
      assert.equal(await page.evaluate(() => window.morbid.look), '1');
    });

    await t.test('the next visit starts with the look as it was left', async () => {
      await page.goto(server.url);
      assert.equal(await page.evaluate(() => window.morbid.look), '1');
      assert.equal(await page.getAttribute('#crt', 'aria-pressed'), 'true');
      const wrong = await browser.context.newPage();
      await wrong.goto(`${server.url}?crt=2`);
      const lines = await wrong.evaluate(() => window.morbid.lines);
      assert.ok(lines.some((line) => line.includes('crt=2 in the address is not 1, 0 or grille')),
        `nothing said of ?crt=2: ${JSON.stringify(lines)}`);
      assert.equal(await wrong.evaluate(() => window.morbid.look), '1');
      await wrong.close();
    });
    await page.close();

    await t.test('on the processor, with the grille, the canvas is the surface path\'s picture', async () => {
      const plain = await browser.context.newPage();
      plain.on('pageerror', (error) => errors.push(String(error)));
      await plain.addInitScript(browserShim, 'processor');
      await plain.goto(`${server.url}?crt=grille`);
      await boxWidth(plain, 960);
      await plain.click('#start');
      holdsToSurface(t, await frameDrawn(plain, 'processor', 960, 720), 'grille', 'the processor');
      await plain.close();
    });
    assert.deepEqual(errors, [], 'errors on the page');
  } finally {
    await browser.close();
    await server.close();
  }
});
