// The native setup program in a detached 80x25 tmux pane, on a private home
// and XDG places, driven by the keys a page test presses: each step's
// screen as MORBIDARIUM_TEXT_DUMP writes it, once it has settled, and the
// MIDAS.CFG written. What the page's sound settings must equal.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// The page's key names (KeyboardEvent.key) as tmux names them.
const TmuxKeys = { ArrowUp: 'Up', ArrowDown: 'Down', Backspace: 'BSpace', Enter: 'Enter', Escape: 'Escape' };

export function tmuxAvailable() {
  try {
    execFileSync('tmux', ['-V'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

const Down = 'ArrowDown';

// The cases of the page tests, the keys of each step. In this order on
// one page, each case starts from what the one before kept.
export const SettingsCases = [
  {
    what: 'the Sound Blaster through every question, a mistyped port put right',
    steps: [[], ['ArrowUp', 'Enter'], [Down, Down, Down, Down, Down, 'Enter'], ['2', '4', '1'], ['Backspace'],
      ['0', 'Enter'], [Down, 'Enter'], ['Enter'], ['Enter'], [Down, 'Enter']],
  },
  { what: 'Esc in the first list: nothing saved, the settings kept before stay', steps: [[], ['Escape']] },
  { what: 'No Sound at once', steps: [[], ['Enter']] },
];

let runs = 0;

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// The first screen of the dialog (before it, the screen is cleared for
// the fade).
export const FirstQuestion = 'Select Sound Card';

// Reads text() every 50 ms until it differs from before, holds the text
// wanted and has stayed the same for 400 ms; null after timeout.
export async function settled(text, before, wanted = '', timeout = 15000) {
  const deadline = Date.now() + timeout;
  let last = null;
  let since = Date.now();
  while (Date.now() < deadline) {
    const now = await text();
    if (now !== last) {
      last = now;
      since = Date.now();
    } else if (now !== null && now !== before && now.includes(wanted) && Date.now() - since >= 400) {
      return now;
    }
    await sleep(50);
  }
  return null;
}

// Runs setup with steps (arrays of page key names; an empty first step
// takes the first screen before any key; the last step ends the dialog).
// Resolves to {screens (one per step but the last), code, result (the
// pane's text at the end), config (the bytes of MIDAS.CFG, or null)}.
export async function nativeSetup(nativeBuild, steps) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'morbid-web-setup-'));
  const dir = path.join(root, 'run');
  fs.mkdirSync(dir);
  const env = {};
  for (const [name, folder] of Object.entries({ HOME: 'home', XDG_CONFIG_HOME: 'config', XDG_DATA_HOME: 'data',
    XDG_DATA_DIRS: 'system', XDG_CACHE_HOME: 'cache' })) {
    env[name] = path.join(root, folder);
    fs.mkdirSync(env[name]);
  }
  const dump = path.join(root, 'cells');
  const words = Object.entries({ ...env, LC_ALL: 'C.UTF-8', MORBIDARIUM_TEXT_DUMP: dump,
    MORBIDARIUM_DISPLAY: 'headless', SDL_AUDIODRIVER: 'dummy' }).map(([name, value]) => `${name}='${value}'`);
  const program = path.resolve(nativeBuild, 'setup/setup');
  fs.writeFileSync(path.join(root, 'run.sh'), `cd '${dir}'\n` +
    `env -u BLASTER -u ULTRASND -u MORBIDARIUM_DATA ${words.join(' ')} '${program}'\n` +
    `echo $? > '${root}/rc.tmp' && mv '${root}/rc.tmp' '${root}/rc'\nexec sleep 600\n`);
  const socket = `morbid-web-setup-${process.pid}-${++runs}`;
  const tmux = (...args) => execFileSync('tmux', ['-L', socket, ...args], { stdio: ['ignore', 'pipe', 'ignore'] });
  const read = async () => {
    try {
      return fs.readFileSync(dump, 'utf8');
    } catch {
      return null;
    }
  };
  try {
    tmux('-f', '/dev/null', 'new-session', '-d', '-x', '80', '-y', '25', `sh '${root}/run.sh'`);
    const screens = [];
    let before = null;
    for (const [index, keys] of steps.entries()) {
      for (const key of keys) tmux('send-keys', TmuxKeys[key] ?? key);
      // The last step ends the program: its line is on the pane.
      if (index === steps.length - 1) break;
      const screen = await settled(read, before, index === 0 ? FirstQuestion : '');
      if (screen === null) throw new Error(`native setup: no new screen after step ${index} (${keys.join(' ')})`);
      screens.push(screen);
      before = screen;
    }
    const deadline = Date.now() + 10000;
    while (!fs.existsSync(path.join(root, 'rc')) && Date.now() < deadline) await sleep(50);
    const code = fs.existsSync(path.join(root, 'rc')) ? Number(fs.readFileSync(path.join(root, 'rc'), 'utf8')) : null;
    const result = tmux('capture-pane', '-p').toString().trimEnd();
    const file = path.join(dir, 'MIDAS.CFG');
    return { screens, code, result, config: fs.existsSync(file) ? Array.from(fs.readFileSync(file)) : null };
  } finally {
    try {
      tmux('kill-server');
    } catch {
      // gone already
    }
    fs.rmSync(root, { recursive: true, force: true });
  }
}
