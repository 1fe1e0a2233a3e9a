// The page around the show: the opening's first frame until the click, the
// audio context made on it, a new instance of the program for every start,
// the program's lines and its end shown below the picture.
//
// window.morbid, for the page's other parts and for tests:
//   start({files})  files null: the built-in stand-in set (/data); or an
//                   array of {name, bytes: Uint8Array}, written to /user.
//                   Ends a show still running first. Returns a promise,
//                   resolved (to nothing) once the new show's main runs.
//   status(text)    adds a line to the status lines below the picture.
//   lines           the status lines so far (the program's output with them).
//   playInfo()      {position, row} of the song being heard, or null while
//                   none plays or no show runs.
//   frames          the per-frame log of the current (or last) show, one
//                   string a line, as MORBIDARIUM_FRAME_LOG writes it: a header
//                   line "# frame position row hash", then "NNNNNN P R HASH"
//                   (P and R are "-" before the song), at the end "# end: ...".
//   ended           null while a show runs or none was started, else the
//                   exit code of the last.
//   audioContext    the AudioContext the page made on the first click.
//   timing          {previewMs, clickMs, firstFrameMs}: from the page's
//                   start to the opening's preview drawn, to the first
//                   start, and to that show's first frame.
'use strict';

(function () {
  const canvas = document.getElementById('canvas');
  const screenBox = document.getElementById('screen');
  const startButton = document.getElementById('start');
  const breakButton = document.getElementById('break');
  const statusBox = document.getElementById('status');

  // The stand-in card, for a data set without a MIDAS.CFG of its own.
  const StandInConfig = new Uint8Array([3, 0, 5, 0, 0x20, 2, 5, 0, 1, 0, 0x44, 0xac, 0x0a, 0]);
  const FrameLogFile = '/frames.log';

  let current = null;       // the running instance
  let ended = null;         // the exit code of the last
  let lastFrames = null;    // the log of an instance that has ended
  let audioContext = null;
  const lines = [];
  const timing = {previewMs: null, clickMs: null, firstFrameMs: null};

  function status(text) {
    lines.push(String(text));
    statusBox.textContent = lines.slice(-12).join('\n');
  }

  // A stream of the program's bytes (UTF-8) cut into lines for the status.
  function lineWriter() {
    let bytes = [];
    const decoder = new TextDecoder();
    return function (byte) {
      if (byte === null || byte === 10) {
        if (bytes.length > 0 || byte === 10) status(decoder.decode(new Uint8Array(bytes)));
        bytes = [];
      } else if (byte !== 13) {
        bytes.push(byte & 0xff);
      }
    };
  }

  // The picture at the largest integer multiple per axis that fits the
  // canvas's box, nearest-neighbour; the browser scales the rest to 4:3.
  function drawSharp(image) {
    const box = canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const across = Math.max(1, Math.floor(box.width * ratio / image.width + 1e-6));
    const down = Math.max(1, Math.floor(box.height * ratio / image.height + 1e-6));
    canvas.width = image.width * across;
    canvas.height = image.height * down;
    const context = canvas.getContext('2d', {alpha: false});
    context.imageSmoothingEnabled = false;
    context.drawImage(image, 0, 0, canvas.width, canvas.height);
  }

  const preview = new Image();
  preview.onload = function () {
    if (current !== null || ended !== null) return;
    drawSharp(preview);
    if (timing.previewMs === null) timing.previewMs = performance.now();
  };
  preview.src = 'opening.png';
  window.addEventListener('resize', function () {
    if (current === null && ended === null && preview.complete) drawSharp(preview);
  });

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (screenBox.requestFullscreen) {
      screenBox.requestFullscreen().catch(function () {});
    }
  }

  // The program and its data, fetched once while the page waits for the
  // click, handed to every instance.
  const wasmModule = WebAssembly.compileStreaming
    ? WebAssembly.compileStreaming(fetch('morbidarium.wasm'))
    : fetch('morbidarium.wasm').then(function (r) { return r.arrayBuffer(); })
        .then(function (bytes) { return WebAssembly.compile(bytes); });
  const dataBytes = fetch('morbidarium.data').then(function (r) { return r.arrayBuffer(); });

  function hasConfig(files) {
    return files.some(function (f) { return baseName(f.name).toUpperCase() === 'MIDAS.CFG'; });
  }

  function baseName(name) {
    const parts = String(name).split(/[\\/]/);
    return parts[parts.length - 1];
  }

  // Ends the running show as closing its window would (exit code 255).
  function stopCurrent() {
    if (current === null) return;
    const old = current;
    current = null;
    lastFrames = readFrames(old);
    if (old.morbidQuit) old.morbidQuit();
    old.canvas = null;
  }

  function readFrames(instance) {
    try {
      const text = instance.FS.readFile(FrameLogFile, {encoding: 'utf8'});
      const all = text.split('\n');
      if (all.length > 0 && all[all.length - 1] === '') all.pop();
      return all;
    } catch (e) {
      return [];
    }
  }

  async function start(options) {
    const files = options && options.files ? options.files : null;
    if (timing.clickMs === null) timing.clickMs = performance.now();
    if (audioContext === null) {
      const Context = window.AudioContext || window.webkitAudioContext;
      audioContext = Context ? new Context() : null;
    }
    if (audioContext !== null && audioContext.state === 'suspended') audioContext.resume();
    stopCurrent();
    ended = null;
    lastFrames = null;
    startButton.hidden = true;
    breakButton.disabled = false;
    const out = lineWriter();
    const err = lineWriter();
    const compiled = await wasmModule;
    const data = await dataBytes;
    let instance = null;
    const settings = {
      canvas: canvas,
      morbidAudioContext: audioContext,
      noInitialRun: true,
      instantiateWasm: function (imports, receive) {
        WebAssembly.instantiate(compiled, imports).then(function (made) { receive(made, compiled); });
        return {};
      },
      getPreloadedPackage: function () { return data; },
      stdin: function () { return null; },
      stdout: out,
      stderr: err,
      morbidFullScreen: toggleFullScreen,
      morbidFirstFrame: function () {
        if (timing.firstFrameMs === null) timing.firstFrameMs = performance.now();
      },
      preRun: [function (module) { module.ENV.MORBIDARIUM_FRAME_LOG = FrameLogFile; }],
      onExit: function (code) {
        out(null);
        err(null);
        if (instance !== null && current === instance) {
          lastFrames = readFrames(instance);
          current = null;
          ended = code;
          breakButton.disabled = true;
          status('the show ended (code ' + code + ')');
        }
      },
      onAbort: function (what) {
        if (instance !== null && current === instance) {
          lastFrames = readFrames(instance);
          current = null;
          ended = -1;
          breakButton.disabled = true;
          status('the show stopped: ' + what);
        }
      },
    };
    instance = await createMorbidarium(settings);
    current = instance;
    let dir = '/data';
    if (files !== null) {
      dir = '/user';
      instance.FS.mkdir(dir);
      for (const file of files) instance.FS.writeFile(dir + '/' + baseName(file.name), file.bytes);
      if (!hasConfig(files)) instance.FS.writeFile(dir + '/MIDAS.CFG', StandInConfig);
    } else if (!instance.FS.analyzePath('/data/MIDAS.CFG').exists) {
      instance.FS.writeFile('/data/MIDAS.CFG', StandInConfig);
    }
    canvas.focus();
    // main runs until its first sleep, then the browser has its turn.
    await new Promise(function (resolve) {
      setTimeout(function () {
        try {
          instance.callMain(['--data', dir]);
        } catch (e) {
          if (!(e && e.name === 'ExitStatus')) status('the show stopped: ' + e);
        }
        resolve();
      }, 0);
    });
  }

  startButton.addEventListener('click', function () { start({files: null}); });
  canvas.addEventListener('click', function () {
    if (current !== null || ended !== null) toggleFullScreen();
  });
  document.getElementById('fullscreen').addEventListener('click', toggleFullScreen);
  breakButton.addEventListener('click', function () {
    if (current !== null && current.morbidBreak) current.morbidBreak();
    canvas.focus();
  });

  window.morbid = {
    start: start,
    status: status,
    get lines() { return lines.slice(); },
    playInfo: function () {
      if (current === null) return null;
      try {
        const value = current._morbid_play_info();
        return value < 0 ? null : {position: Math.floor(value / 65536), row: value % 65536};
      } catch (e) {
        return null;
      }
    },
    get frames() { return current !== null ? readFrames(current) : (lastFrames || []); },
    get ended() { return ended; },
    get audioContext() { return audioContext; },
    timing: timing,
  };
})();
