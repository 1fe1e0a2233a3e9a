// A browser to drive: the one the variable names, else the first of the
// names found on PATH as an executable file; null when there is none.
import fs from 'node:fs';
import path from 'node:path';

export function findProgram(variable, names) {
  const chosen = process.env[variable];
  if (chosen) return fs.existsSync(chosen) ? chosen : null;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir || '.', name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        if (fs.statSync(candidate).isFile()) return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}
