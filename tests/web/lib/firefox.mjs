// Headless Firefox ESR driven over its own Marionette protocol (Debian
// ships no geckodriver): firefox-esr --headless --marionette on a fresh
// profile whose prefs name a free port and turn off the browser's first-run
// pages and its own network traffic; then Marionette's packets over TCP,
// "LENGTH:JSON", commands [0, id, name, parameters] answered by
// [1, id, error, result]. A page object offers what the tests use:
// goto, evaluate (a function and its argument), click (a real click on an
// element, by CSS selector), screenshot, and waitFor.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { findProgram } from './find_program.mjs';

const Names = ['firefox-esr', 'firefox'];
const ElementKey = 'element-6066-11e4-a52e-4f735466cecf';
// WebDriver's codes of the keys that type no character.
const Keys = { Tab: '\uE004', Enter: '\uE007', Escape: '\uE00C', Space: ' ', Backspace: '\uE003',
  ArrowUp: '\uE013', ArrowDown: '\uE015', F10: '\uE03A' };

// The browser to drive: MORBID_FIREFOX, else the first of Names on PATH.
export function findFirefox() {
  return findProgram('MORBID_FIREFOX', Names);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function prefs(port) {
  const values = {
    'marionette.port': port,
    'browser.shell.checkDefaultBrowser': false,
    'browser.startup.homepage_override.mstone': 'ignore',
    'browser.startup.page': 0,
    'browser.aboutwelcome.enabled': false,
    'startup.homepage_welcome_url': 'about:blank',
    'startup.homepage_welcome_url.additional': '',
    'datareporting.policy.dataSubmissionEnabled': false,
    'datareporting.healthreport.uploadEnabled': false,
    'toolkit.telemetry.reportingpolicy.firstRun': false,
    'toolkit.telemetry.enabled': false,
    'app.update.disabledForTesting': true,
    'app.normandy.enabled': false,
    'extensions.update.enabled': false,
    'extensions.getAddons.cache.enabled': false,
    'browser.safebrowsing.malware.enabled': false,
    'browser.safebrowsing.phishing.enabled': false,
    'browser.safebrowsing.downloads.enabled': false,
    'network.captive-portal-service.enabled': false,
    'network.connectivity-service.enabled': false,
    'browser.newtabpage.enabled': false,
    'browser.topsites.contile.enabled': false,
    'services.settings.server': 'http://127.0.0.1:1/',
    'remote.prefs.recommended': true,
    'dom.disable_beforeunload': true,
  };
  return Object.entries(values).map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});\n`).join('');
}

// One Marionette connection: send(name, parameters) resolves to the
// command's result or rejects with its error.
class Connection {
  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.nextId = 1;
    this.pending = new Map();
    this.greeting = new Promise((resolve) => { this.greeted = resolve; });
    socket.on('data', (chunk) => this.receive(chunk));
    socket.on('close', () => {
      for (const { reject } of this.pending.values()) reject(new Error('Marionette closed the connection'));
      this.pending.clear();
    });
  }

  receive(chunk) {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    for (;;) {
      const colon = this.buffer.indexOf(':');
      if (colon < 0) return;
      const length = Number(this.buffer.subarray(0, colon).toString());
      if (this.buffer.length < colon + 1 + length) return;
      const packet = JSON.parse(this.buffer.subarray(colon + 1, colon + 1 + length).toString());
      this.buffer = this.buffer.subarray(colon + 1 + length);
      if (!Array.isArray(packet)) {
        this.greeted(packet);
        continue;
      }
      const [, id, error, result] = packet;
      const waiting = this.pending.get(id);
      if (!waiting) continue;
      this.pending.delete(id);
      if (error) waiting.reject(new Error(`${waiting.name}: ${error.error}: ${error.message}`));
      else waiting.resolve(result);
    }
  }

  send(name, parameters = {}) {
    const id = this.nextId++;
    const body = Buffer.from(JSON.stringify([0, id, name, parameters]));
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, name });
      this.socket.write(`${body.length}:`);
      this.socket.write(body);
    });
  }
}

async function connect(port, child, deadline) {
  for (;;) {
    if (child.exitCode !== null) throw new Error(`Firefox ended (code ${child.exitCode}) before Marionette answered`);
    try {
      const socket = await new Promise((resolve, reject) => {
        const s = net.connect(port, '127.0.0.1', () => resolve(s));
        s.once('error', reject);
      });
      const connection = new Connection(socket);
      await connection.greeting;
      return connection;
    } catch (error) {
      if (Date.now() > deadline) throw new Error(`Marionette does not answer on port ${port}: ${error.message}`);
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
}

// What a test asks of the page, over one connection.
class Page {
  constructor(connection) {
    this.connection = connection;
  }

  async goto(url) {
    await this.connection.send('WebDriver:Navigate', { url });
  }

  // fn(arg) in the page; a promise it returns is waited for.
  async evaluate(fn, arg) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn.toString()})(arguments[0]))
        .then((value) => done({ value }), (error) => done({ error: String(error && error.stack || error) }));`;
    const result = await this.connection.send('WebDriver:ExecuteAsyncScript', { script, args: [arg ?? null] });
    const answer = result.value;
    if (answer?.error) throw new Error(`in the page: ${answer.error}`);
    return answer?.value;
  }

  // A real click, as a person's: the browser's own input events.
  async click(selector) {
    const found = await this.connection.send('WebDriver:FindElement', { using: 'css selector', value: selector });
    const element = found.value?.[ElementKey] ?? found[ElementKey];
    await this.connection.send('WebDriver:ElementClick', { id: element });
  }

  // Keys typed into the element with the focus, as a person types them.
  async type(selector, text) {
    const found = await this.connection.send('WebDriver:FindElement', { using: 'css selector', value: selector });
    const element = found.value?.[ElementKey] ?? found[ElementKey];
    await this.connection.send('WebDriver:ElementSendKeys', { id: element, text });
  }

  // A key pressed and let go ('Tab', 'Enter'), as a person presses it.
  async press(key) {
    const value = Keys[key] ?? key;
    await this.connection.send('WebDriver:PerformActions', {
      actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }],
    });
    await this.connection.send('WebDriver:ReleaseActions');
  }

  async screenshot(file) {
    const result = await this.connection.send('WebDriver:TakeScreenshot', { full: false, hash: false });
    fs.writeFileSync(file, Buffer.from(result.value, 'base64'));
  }

  async waitForTimeout(ms) {
    await new Promise((resolve) => setTimeout(resolve, ms));
  }
}

// Starts Firefox on a new profile. Resolves to {page, close()}; close ends
// the browser and removes the profile. env: more of the browser's
// environment (a sound server).
export async function launchFirefox(executable, { env = {} } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'morbid-firefox-'));
  const port = await freePort();
  fs.writeFileSync(path.join(profile, 'user.js'), prefs(port));
  const child = spawn(executable, ['--headless', '--marionette', '--no-remote', '--profile', profile, 'about:blank'], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1', ...env },
  });
  let log = '';
  child.stderr.on('data', (chunk) => { log = (log + chunk).slice(-4000); });
  const close = async () => {
    if (child.exitCode === null) {
      const gone = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      const late = setTimeout(() => child.kill('SIGKILL'), 5000);
      await gone;
      clearTimeout(late);
    }
    fs.rmSync(profile, { recursive: true, force: true });
  };
  try {
    const connection = await connect(port, child, Date.now() + 60000);
    await connection.send('WebDriver:NewSession', { capabilities: { pageLoadStrategy: 'normal' } });
    await connection.send('WebDriver:SetTimeouts', { script: 120000, pageLoad: 60000 });
    return { page: new Page(connection), close, log: () => log };
  } catch (error) {
    await close();
    throw new Error(`${error.message}\n${log.split('\n').slice(-5).join('\n')}`);
  }
}
