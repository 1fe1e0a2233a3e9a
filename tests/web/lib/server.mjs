// A static file server for the built site on 127.0.0.1 and a free port:
// GET and HEAD of files under one folder, with the types the page needs
// (application/wasm for streaming compilation), nothing outside it.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const Types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
};

// Starts the server; resolves to {url, close(), requests, bytes(), faults,
// root(folder)} once it listens. requests lists the paths asked for, in order; bytes()
// adds up what was sent: {total, data} (data: the packaged data files).
// faults, changeable while it runs, maps a path ("/morbidarium.data") to
// what the server does wrong with it: {status} answers that status,
// {type} sends the file with that Content-Type.
export function serve(root) {
  const faults = {};
  let base = fs.realpathSync(root);
  const requests = [];
  const sent = [];
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    requests.push(url.pathname);
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const fault = faults[url.pathname];
    if (fault?.status) {
      response.writeHead(fault.status, { 'Content-Type': 'text/plain' }).end('refused\n');
      return;
    }
    let file = path.join(base, decodeURIComponent(url.pathname));
    if (url.pathname.endsWith('/')) file = path.join(file, 'index.html');
    fs.realpath(file, (error, real) => {
      if (error || (real !== base && !real.startsWith(base + path.sep))) {
        response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      fs.stat(real, (statError, status) => {
        if (statError || !status.isFile()) {
          response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
          return;
        }
        response.writeHead(200, {
          'Content-Type': fault?.type ?? Types[path.extname(real).toLowerCase()] ?? 'application/octet-stream',
          'Content-Length': status.size,
          'Cache-Control': 'no-store',
        });
        sent.push({ file: real, size: status.size });
        if (request.method === 'HEAD') response.end();
        else fs.createReadStream(real).pipe(response);
      });
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}/`,
        requests,
        faults,
        // Serves another folder from now on, at the same address.
        root: (folder) => { base = fs.realpathSync(folder); },
        bytes: () => ({
          total: sent.reduce((sum, { size }) => sum + size, 0),
          data: sent.filter(({ file }) => file.endsWith('.data')).reduce((sum, { size }) => sum + size, 0),
        }),
        close: () => new Promise((done) => {
          server.closeAllConnections?.();
          server.close(() => done());
        }),
      });
    });
  });
}
