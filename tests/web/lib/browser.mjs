// Headless Chromium through playwright-core: the Chromium on PATH (or the
// one MORBID_CHROMIUM names), never a browser of Playwright's own, on a
// fresh profile, with its own network traffic turned off.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { findProgram } from './find_program.mjs';

const Names = ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable', 'chrome'];

// The browser to drive: MORBID_CHROMIUM, else the first of Names on PATH.
export function findChromium() {
  return findProgram('MORBID_CHROMIUM', Names);
}

// Chromium's own connections (updates, sync, field trials) have nowhere to
// go on a closed network and only slow the start.
export const ChromiumArguments = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Opens a browser on a new, empty profile. Resolves to {context, page,
// close()}; close removes the profile. The sandbox stays on but for root,
// where Chromium does not start with it.
export async function launch(executablePath) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'morbid-chromium-'));
  const asRoot = process.getuid?.() === 0;
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath,
      headless: true,
      chromiumSandbox: !asRoot,
      args: ChromiumArguments,
      viewport: { width: 1024, height: 800 },
      timeout: 30000,
    });
  } catch (error) {
    fs.rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    close: async () => {
      await context.close().catch(() => {});
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}
