// A PulseAudio server of the test's own, with a null sink (no device, no
// one hears it), on a socket in a new folder: a browser given its address
// (PULSE_SERVER) runs its audio context as on a machine with sound. null
// where pulseaudio is not installed or does not start.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export async function startSoundServer() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morbid-pulse-'));
  const socket = path.join(dir, 'native');
  const remove = () => fs.rmSync(dir, { recursive: true, force: true });
  let child;
  try {
    child = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disable-shm=yes',
      '--use-pid-file=no', '--log-target=stderr', '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      '-L', 'module-null-sink'], {
      stdio: 'ignore',
      env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: dir, PULSE_RUNTIME_PATH: dir },
    });
  } catch {
    remove();
    return null;
  }
  const failed = await new Promise((resolve) => {
    child.once('error', () => resolve(true));
    child.once('exit', () => resolve(true));
    const poll = setInterval(() => {
      if (fs.existsSync(socket)) {
        clearInterval(poll);
        resolve(false);
      }
    }, 50);
    setTimeout(() => { clearInterval(poll); resolve(!fs.existsSync(socket)); }, 10000);
  });
  const close = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const gone = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await gone;
    }
    remove();
  };
  if (failed) {
    await close();
    return null;
  }
  return { address: `unix:${socket}`, close };
}
