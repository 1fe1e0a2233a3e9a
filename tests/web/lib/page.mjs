// What the tests ask the page (window.morbid, the page's interface) and
// read off its canvas.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseLog } from './framelog.mjs';

let output = null;

// A folder for what a person may want to look at after a run (the
// screenshots, the page's frame log): MORBID_WEB_OUTPUT or a new one.
export function outputDir() {
  if (!output) {
    output = process.env.MORBID_WEB_OUTPUT ?? fs.mkdtempSync(path.join(os.tmpdir(), 'morbid-web-out-'));
    fs.mkdirSync(output, { recursive: true });
  }
  return output;
}

// Polls predicate every 100 ms until it holds; fails after timeout with
// what describe() says.
export async function waitFor(page, predicate, timeout, describe) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await predicate()) return;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms: ${await describe()}`);
    await page.waitForTimeout(100);
  }
}

// The click that starts the show (the page's start control, else the
// canvas that says "click to start").
export async function clickToStart(page) {
  const button = await page.$('#start');
  if (button && (await button.isVisible())) await button.click();
  else await page.click('canvas');
}

// The page's frame log so far, parsed.
export async function pageFrames(page) {
  const text = await page.evaluate(() => {
    const frames = window.morbid?.frames ?? [];
    return Array.isArray(frames) ? frames.join('\n') : String(frames);
  });
  return parseLog(text);
}

// {position, row} heard now, or null while no song plays.
export async function playInfo(page) {
  return page.evaluate(() => window.morbid.playInfo());
}

export async function audioState(page) {
  return page.evaluate(() => (window.morbid.audioContext ?? window.morbid.module?.morbidAudioContext)?.state ?? 'none');
}

// The canvas at 320x200 as RGBA, and the frame log at the same moment.
export async function canvasPicture(page) {
  const { pixels, log } = await page.evaluate(() => {
    const canvas = document.querySelector('canvas');
    const copy = document.createElement('canvas');
    copy.width = 320;
    copy.height = 200;
    const context = copy.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.drawImage(canvas, 0, 0, 320, 200);
    const frames = window.morbid?.frames ?? [];
    return {
      pixels: Array.from(context.getImageData(0, 0, 320, 200).data),
      log: Array.isArray(frames) ? frames.join('\n') : String(frames),
    };
  });
  return { picture: Uint8Array.from(pixels), frames: parseLog(log) };
}

// The page's text as a person reads it.
export async function pageText(page) {
  return page.evaluate(() => document.body.innerText);
}

// Starts all of the given promises and waits for them; when one fails,
// closes those that opened (their close()) and throws its error.
export async function openAll(...openings) {
  const results = await Promise.allSettled(openings);
  const failed = results.find((r) => r.status === 'rejected');
  if (failed) {
    await Promise.all(results.filter((r) => r.status === 'fulfilled' && r.value?.close)
      .map((r) => r.value.close().catch(() => {})));
    throw failed.reason;
  }
  return results.map((r) => r.value);
}
