// The CRT look on the page in headless Chromium, held to the window's
// surface path: the canvas's pixels against what the native scaler
// (tests/web/crt_picture, Crt::CrtScaler) draws from the same frame, at
// 960x720 and 1280x960, through WebGL and on the processor; F10 on the
// picture turning it off (the canvas then the sharp picture of today,
// byte for byte) and on again; the setting kept in the browser for the
// next visit, and taken from the page's address (?crt=).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { serve } from './lib/server.mjs';
import { launch } from './lib/browser.mjs';
import { openAll, outputDir } from './lib/page.mjs';
import { frameDrawn, holdsToSurface, setBoxWidth, sharpPicture } from './lib/crt.mjs';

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
      await setBoxWidth(page, 960);
      await page.click('#start');
      t.diagnostic(holdsToSurface(native, await frameDrawn(page, 'webgl', 960, 720), '1', 'WebGL'));
      // A larger box: the program draws the frame again at its size.
      await setBoxWidth(page, 1280);
      const large = await frameDrawn(page, 'webgl', 1280, 960);
      t.diagnostic(holdsToSurface(native, large, '1', 'WebGL'));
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
      await setBoxWidth(plain, 960);
      await plain.click('#start');
      t.diagnostic(holdsToSurface(native, await frameDrawn(plain, 'processor', 960, 720), 'grille', 'the processor'));
      await plain.close();
    });
    assert.deepEqual(errors, [], 'errors on the page');
  } finally {
    await browser.close();
    await server.close();
  }
});
