// What the native programs show for the page's built-in data: the stand-in
// set from makedata with the Sound Blaster 16 MIDAS.CFG of the golden log,
// captured on the virtual clock (the frame log, and the opening's still
// picture as 320x200 RGBA through the capture's video).
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { parseLog, longestStillBeforeSong } from './framelog.mjs';

const run = promisify(execFile);

// Sound Blaster 16, 220h, IRQ 5, DMA 1, 44100 Hz, 16-bit stereo.
export const SoundBlaster16Config = Uint8Array.from([
  0x03, 0x00, 0x05, 0x00, 0x20, 0x02, 0x05, 0x00, 0x01, 0x00, 0x44, 0xac, 0x0a, 0x00,
]);

export const RetraceHz = 70.086;

// A native program's own home and XDG places, in folders of a new temporary
// folder, and no MORBIDARIUM_DATA (as tests/support/private_home.h gives
// the process tests theirs): run(program, args, home) and remove().
function privateHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'morbid-web-home-'));
  const env = { ...process.env, TERM: 'dumb' };
  delete env.MORBIDARIUM_DATA;
  const places = { HOME: 'home', XDG_CONFIG_HOME: 'config', XDG_DATA_HOME: 'data', XDG_DATA_DIRS: 'system',
    XDG_CACHE_HOME: 'cache' };
  for (const [name, folder] of Object.entries(places)) {
    env[name] = path.join(root, folder);
    fs.mkdirSync(env[name]);
  }
  return {
    run: (program, args, options = {}) => run(program, args, { ...options, env }),
    remove: () => fs.rmSync(root, { recursive: true, force: true }),
  };
}

// The stand-in data set in a new folder (no MIDAS.CFG unless config).
export async function makeData(nativeBuild, { config = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morbid-web-data-'));
  const home = privateHome();
  try {
    await home.run(path.resolve(nativeBuild, 'tools/makedata/makedata'), [dir]);
  } finally {
    home.remove();
  }
  if (config) fs.writeFileSync(path.join(dir, 'MIDAS.CFG'), SoundBlaster16Config);
  return dir;
}

// Captures the show up to and including position toPosition: {frames,
// still: {hash, first, last, rgba}} with the still picture decoded from a
// short video of the opening, or rgba null where ffmpeg is missing (with
// still false: the frames alone, still null).
export async function captureReference(nativeBuild, toPosition, { still: withStill = true } = {}) {
  const dir = await makeData(nativeBuild, { config: true });
  const capture = path.resolve(nativeBuild, 'tools/capture/capture');
  const home = privateHome();
  try {
    await home.run(capture, ['--no-video', '--to', String(toPosition), '--log', 'show.log'], { cwd: dir });
    const frames = parseLog(fs.readFileSync(path.join(dir, 'show.log'), 'utf8'));
    if (!withStill) return { frames, still: null };
    const still = longestStillBeforeSong(frames);
    still.rgba = null;
    try {
      await home.run(capture, ['--frames', String(still.last), '--log', 'opening.log', '--video', 'opening.mkv'], {
        cwd: dir,
      });
      // The video ends on the still (a held frame is stored once): its
      // last frame, each 5x6 block back to one pixel.
      const { stdout } = await run(
        'ffmpeg',
        ['-v', 'error', '-sseof', '-0.5', '-i', 'opening.mkv', '-vf', 'scale=320:200:flags=neighbor',
          '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'],
        { cwd: dir, encoding: 'buffer', maxBuffer: 1 << 26 },
      );
      const size = 320 * 200 * 4;
      if (stdout.length >= size) still.rgba = new Uint8Array(stdout.subarray(stdout.length - size));
    } catch {
      // no ffmpeg, or no encoder: the frame log alone
    }
    return { frames, still };
  } finally {
    home.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// How far two 320x200 RGBA pictures agree: the share of pixels whose
// channels are each within tolerance (the DAC's 6-bit levels widened
// either way).
export function pictureAgreement(a, b, tolerance = 4) {
  let same = 0;
  for (let i = 0; i < 320 * 200 * 4; i += 4) {
    if (Math.abs(a[i] - b[i]) <= tolerance && Math.abs(a[i + 1] - b[i + 1]) <= tolerance &&
        Math.abs(a[i + 2] - b[i + 2]) <= tolerance) {
      ++same;
    }
  }
  return same / (320 * 200);
}
