// The page around the show: the opening's first frame until the click, the
// audio context and its worklet made on it, a new instance of the program
// for every start, the program's lines and its end shown below the
// picture, and a notice over the picture for what the page itself must
// say (a download that failed, sound that did not start) with the
// choices it offers.
//
// The page moves through these states, each drawn by show(): 'waiting'
// (the start button over the picture), 'running', 'settings' (setup's
// dialog in the picture), 'ended' (the start button again, "play again"),
// 'failed' (a notice and no start). A flow that asks something before a
// show starts (a dialog over the picture) goes between the click and
// start(): the click's handler is begin().
//
// The CRT look (scan lines with a soft beam, as the window's --crt): its
// setting, "1", "0" or "grille" as MORBIDARIUM_CRT takes it, is kept in
// the browser's storage and given to every instance of a program; F10 on
// the picture or the page's button toggles it (the running program draws
// it and says so back, morbidLookChanged), and ?crt=1, ?crt=0 or
// ?crt=grille in the page's address sets it, as the option does.
//
// Chapters: the list under the picture names the parts of the show by the
// song position each begins at (the first frame of that position, as the
// show's --from takes it; part one is the show's own start, the opening
// with it). A click on one starts the show there in a new instance (the
// click starts the sound, as the start button's does), and the page's
// address says so (#from=N). Opened with #from=N, the page starts the show
// at N on the first click of its start button; a value that is not a
// position of the song is said below the picture and the show starts from
// its beginning. The start button (and "play again") starts at the
// position last chosen; the part being heard is marked in the list.
//
// Sound settings: setup's own program (setup.js and .wasm, loaded on the
// first use) runs with --window in an instance of its own and draws its
// dialog in the canvas; the MIDAS.CFG it writes into its file system is
// kept in the browser's storage (localStorage), and written into the
// show's data folder (/data, or /user for the player's own files without
// a MIDAS.CFG of theirs) before every show. Without kept settings the show
// gets the page's own (StandInConfig).
//
// window.morbid, for the page's other parts and for tests:
//   start({files, sound, from})  files null: the built-in stand-in set (/data);
//                   or an array of {name, bytes: Uint8Array}, written to
//                   /user. sound false: the show plays without sound (on
//                   the show clock, as the No Sound card). from: the song
//                   position it starts at (default: morbid.from). Ends a show
//                   still running first. Returns a promise, resolved (to
//                   nothing) once the new show's main runs. Call it from
//                   a click: the audio context starts only in one.
//   startSound()    makes and starts the audio context, in a click whose
//                   start() comes later (after the files are read).
//   playOwn(files)  the player's own files ({name, bytes}) from a click:
//                   played at once when they hold a MIDAS.CFG, else the
//                   page offers the sound settings first (a notice).
//   soundSettings() setup's dialog in the picture (ends a show still
//                   running); resolves to the 14 bytes written and kept,
//                   or null when it was left without saving.
//   settings        the kept sound settings (an array of 14 bytes), or null.
//   textScreen      setup's text screen as MORBIDARIUM_TEXT_DUMP writes it
//                   (25 rows of characters, 25 of attributes, the cursor),
//                   of the dialog running or the last; null before one.
//   instantiate(settings)  a new instance of the program (createMorbidarium)
//                   from the bytes the page fetched and checked.
//   status(text)    adds a line to the status lines below the picture.
//   lines           the status lines so far (the program's output with them).
//   notice          the text of the notice over the picture, or null.
//   state           'waiting', 'running', 'settings', 'ended' or 'failed'.
//   playInfo()      {position, row} of the song being heard, or null while
//                   none plays or no show runs.
//   frames          the per-frame log of the current (or last) show, one
//                   string a line, as MORBIDARIUM_FRAME_LOG writes it: a header
//                   line "# frame position row hash", then "NNNNNN P R HASH"
//                   (P and R are "-" before the song), at the end "# end: ...".
//   ended           null while a show runs or none was started, else the
//                   exit code of the last.
//   audioContext    the AudioContext the page made on the first click.
//   timing          {previewMs, clickMs, firstFrameMs, latestClickMs,
//                   latestFirstFrameMs}: from the page's start to the
//                   opening's preview drawn, to the first start, and to
//                   that show's first frame; to the latest start and to
//                   its first frame.
//   from            the song position the start button starts the show
//                   at (0: from its beginning): the address's #from=N or
//                   the chapter chosen last.
//   chapters        the list's parts, [{name, position}], in order.
//   look            the CRT look's setting: '1', '0' or 'grille'.
//   toggleLook()    as F10 on the picture or the page's button.
//   frame()         the frame the running program showed last, {width,
//                   height, rgba (its pixels), drawn: how the canvas shows
//                   it: 'sharp', 'webgl' or 'processor'}; null when none.
//   offline         a promise: true once the service worker holds the
//                   page's files (it plays without the network), false
//                   where there is none.
'use strict';

(function () {
  const canvas = document.getElementById('canvas');
  const screenBox = document.getElementById('screen');
  const startButton = document.getElementById('start');
  const breakButton = document.getElementById('break');
  const statusBox = document.getElementById('status');
  const noticeBox = document.getElementById('notice');
  const settingsButton = document.getElementById('settings');
  const lookButton = document.getElementById('crt');
  const chapterButtons = Array.from(document.querySelectorAll('#chapters button[data-from]'));

  // The stand-in card, for a data set without a MIDAS.CFG of its own.
  const StandInConfig = new Uint8Array([3, 0, 5, 0, 0x20, 2, 5, 0, 1, 0, 0x44, 0xac, 0x0a, 0]);
  const FrameLogFile = '/frames.log';
  const ProgramFile = 'morbidarium.wasm';
  const DataFile = 'morbidarium.data';
  const WorkletFile = 'audio_worklet.js';
  const WorkletName = 'morbid-player';
  const SetupScript = 'setup.js';
  const TextDumpFile = '/text.cells';
  // Where the browser keeps the sound settings: MIDAS.CFG's bytes in hex.
  const SettingsKey = 'morbidarium.MIDAS.CFG';
  const ConfigSize = 14;
  // Where the browser keeps the CRT look, and what it may hold.
  const LookKey = 'morbidarium.crt';
  const LookValues = ['1', '0', 'grille'];
  // How long after the click the audio context has to run.
  const SoundStartMs = 2000;
  // The song's last position (the show's closing waits for it).
  const LastPosition = 65;
  // The parts of the list, by the position each begins at.
  const chapters = chapterButtons.map(function (button) {
    return {name: button.firstChild.textContent.trim(), position: Number(button.dataset.from), button: button};
  });

  let state = 'waiting';
  let current = null;       // the running instance
  let ended = null;         // the exit code of the last
  let lastFrames = null;    // the log of an instance that has ended
  let lastOptions = null;   // what the last show was started with, for "play again"
  let audioContext = null;
  let worklet = null;       // the promise of the worklet's module on the context
  let noticeText = null;
  let canvasUsed = false;   // a program has drawn on the canvas
  let setupScript = null;   // the promise of setup.js loaded
  let lastTextScreen = null;
  let keptSettings = null;  // the settings where the browser keeps none
  let look = '0';           // the CRT look's setting
  let lookWhenOn = '1';     // what the look's toggle turns on
  let from = 0;             // where the start button starts the show
  const lines = [];
  const timing = {previewMs: null, clickMs: null, firstFrameMs: null, latestClickMs: null,
    latestFirstFrameMs: null};

  function status(text) {
    lines.push(String(text));
    statusBox.textContent = lines.slice(-12).join('\n');
  }

  // The notice over the picture: text and a button for each choice
  // ({label, act}); null text takes it away.
  function notice(text, choices) {
    noticeText = text;
    noticeBox.replaceChildren();
    noticeBox.hidden = text === null;
    if (text === null) return;
    const message = document.createElement('p');
    message.textContent = text;
    noticeBox.append(message);
    let first = null;
    for (const choice of choices || []) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = choice.label;
      button.addEventListener('click', choice.act);
      noticeBox.append(button);
      first = first || button;
    }
    if (first) first.focus();
  }

  function show(next) {
    state = next;
    startButton.hidden = next !== 'waiting' && next !== 'ended';
    startButton.textContent = (next === 'ended' ? 'play again' : 'click to start') +
      (from > 0 ? (next === 'ended' ? ' from ' : ' at ') + where(from) : '');
    breakButton.disabled = next !== 'running' && next !== 'settings';
    if (settingsButton) settingsButton.disabled = next === 'settings' || next === 'failed';
    for (const chapter of chapters) chapter.button.disabled = next === 'failed';
    markChapter();
  }

  // The song's position and row heard now, or null.
  function playInfo() {
    if (current === null || !current._morbid_play_info) return null;
    try {
      const value = current._morbid_play_info();
      return value < 0 ? null : {position: Math.floor(value / 65536), row: value % 65536};
    } catch (e) {
      return null;
    }
  }

  // --- the chapters ---------------------------------------------------------------

  // A position in words: the part that begins there, or its number.
  function where(position) {
    const chapter = chapters.find(function (c) { return c.position === position; });
    return chapter ? `${chapter.name.toLowerCase()} (position ${position})` : `position ${position}`;
  }

  // The part being heard marked in the list (aria-current); before the
  // song (the opening) the part the show started at, after it (the
  // credits) the last one heard; none while no show runs.
  let heard = -1;
  let heardSince = 0;  // when the part marked began to be heard (performance.now)
  function markChapter() {
    const before = heard;
    if (state !== 'running' || current === null) {
      heard = -1;
    } else {
      const info = playInfo();
      let position = info ? info.position : null;
      if (position === null && heard < 0) position = lastOptions ? lastOptions.from : 0;
      if (position !== null) chapters.forEach(function (c, i) { if (position >= c.position) heard = i; });
    }
    if (heard !== before) heardSince = performance.now();
    chapters.forEach(function (c, i) {
      if (i === heard) c.button.setAttribute('aria-current', 'true');
      else c.button.removeAttribute('aria-current');
    });
  }
  setInterval(markChapter, 250);

  // The chapter keys on the picture, as the window's: Page Down to the
  // start of the next part, Page Up to the start of this one or, within
  // its first two seconds, the one before; a new instance there, as a click
  // on the list. Only a key the user pressed (a script's is no key here).
  window.addEventListener('keydown', function (event) {
    if ((event.key !== 'PageDown' && event.key !== 'PageUp') || event.target !== canvas) return;
    event.preventDefault();
    event.stopPropagation();
    if (!event.isTrusted || event.repeat || state !== 'running' || heard < 0) return;
    let target = heard + 1;
    if (event.key === 'PageUp') target = performance.now() - heardSince < 2000 ? heard - 1 : heard;
    if (target < 0 || target >= chapters.length) return;
    heard = target;
    heardSince = performance.now();
    playChapter(chapters[target].position);
  }, true);

  // #from=N in the page's address: the start button starts there. A value
  // that is not a position of the song is said, and the start is the
  // show's own.
  function readFrom() {
    let asked = new URLSearchParams(window.location.hash.slice(1)).get('from');
    if (asked !== null && asked.length > 24) asked = asked.slice(0, 24) + '…';
    let position = 0;
    if (asked === null) {
      // none: the show's own start
    } else if (!/^[0-9]+$/.test(asked)) {
      status(`from=${asked} in the address is not a song position (a whole number from 0 to ` +
        `${LastPosition}): the show starts from its beginning`);
    } else if (Number(asked) > LastPosition) {
      status(`from=${asked} in the address is past the song's last position, ${LastPosition}: ` +
        'the show starts from its beginning');
    } else {
      position = Number(asked);
      if (position > 0) status(`The show starts at ${where(position)} on the click`);
    }
    from = position;
    if (state === 'waiting' || state === 'ended') show(state);
  }

  // A part of the list: the show from there, at once; the address names it.
  function playChapter(position) {
    from = position;
    try {
      const address = window.location.pathname + window.location.search + (position > 0 ? `#from=${position}` : '');
      window.history.replaceState(null, '', address);
    } catch (error) {
      // the address stays as it was
    }
    return start(Object.assign({}, lastOptions || {files: null}, {from: position}));
  }

  // --- the CRT look -------------------------------------------------------------

  // The setting now: the browser's (or the page's, where it keeps none).
  function keepLook(value, store) {
    if (!LookValues.includes(value)) return;
    look = value;
    if (value !== '0') lookWhenOn = value;
    if (lookButton) lookButton.setAttribute('aria-pressed', value !== '0' ? 'true' : 'false');
    if (!store) return;
    try {
      window.localStorage.setItem(LookKey, value);
    } catch (error) {
      // kept for the page's life
    }
  }

  function readLook() {
    keepLook(look, false);
    let text = null;
    try {
      text = window.localStorage.getItem(LookKey);
    } catch (error) {
      text = null;
    }
    if (text !== null) keepLook(text, false);
    const asked = new URLSearchParams(window.location.search).get('crt');
    if (asked === null) return;
    if (LookValues.includes(asked)) {
      keepLook(asked, true);
    } else {
      status(`crt=${asked} in the address is not 1, 0 or grille: the CRT look stays ` +
        (look === '0' ? 'off' : 'on'));
    }
  }

  // F10 on the picture or the button: the running program turns the look
  // over and says so back (morbidLookChanged); without one the setting is
  // turned over for the next.
  function toggleLook() {
    if (current !== null && current.morbidToggleLook) {
      current.morbidToggleLook();
    } else {
      keepLook(look === '0' ? lookWhenOn : '0', true);
    }
  }

  // A failure the page cannot go on from: said over the picture and below it.
  function fail(text) {
    status(text);
    notice(text, []);
    show('failed');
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
    if (canvasUsed) return;
    drawSharp(preview);
    if (timing.previewMs === null) timing.previewMs = performance.now();
  };
  preview.src = 'opening.png';
  window.addEventListener('resize', function () {
    if (!canvasUsed && preview.complete) drawSharp(preview);
  });

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (screenBox.requestFullscreen) {
      screenBox.requestFullscreen().catch(function () {});
    }
  }

  // --- the program and its data ---------------------------------------------

  // A file of the page, checked: a network failure or an answer other than
  // 200 to 299 is an error that names the file; so is a web page sent in
  // its place (a server's page for a missing file).
  async function fetchChecked(name) {
    let response;
    try {
      response = await fetch(name);
    } catch (error) {
      throw new Error(`${name} could not be downloaded (${error.message || error})`);
    }
    if (!response.ok) {
      throw new Error(`${name} could not be downloaded: the server answered ` +
        `${response.status}${response.statusText ? ' ' + response.statusText : ''}`);
    }
    const type = (response.headers.get('Content-Type') || '').toLowerCase();
    if (type.startsWith('text/html')) {
      throw new Error(`${name} could not be downloaded: the server sent a web page in its place`);
    }
    return {response, type};
  }

  // The program, compiled as it streams in where the server says it is
  // WebAssembly (application/wasm), else from its bytes.
  async function fetchProgram() {
    const {response, type} = await fetchChecked(ProgramFile);
    try {
      if (WebAssembly.compileStreaming && type.startsWith('application/wasm')) {
        return await WebAssembly.compileStreaming(response);
      }
      return await WebAssembly.compile(await response.arrayBuffer());
    } catch (error) {
      throw new Error(`${ProgramFile} is not a program this browser can run (${error.message || error})`);
    }
  }

  async function fetchData() {
    const {response} = await fetchChecked(DataFile);
    try {
      return await response.arrayBuffer();
    } catch (error) {
      throw new Error(`${DataFile} could not be downloaded (${error.message || error})`);
    }
  }

  // Fetched once while the page waits for the click, handed to every
  // instance.
  const program = fetchProgram();
  const data = fetchData();
  // A failure is said at once, not only at the click.
  Promise.all([program, data]).catch(function (error) { fail(error.message); });
  window.addEventListener('load', function () {
    if (typeof createMorbidarium !== 'function') fail('morbidarium.js could not be downloaded');
  });

  async function instantiate(settings) {
    if (typeof createMorbidarium !== 'function') throw new Error('morbidarium.js could not be downloaded');
    const compiled = await program;
    return createMorbidarium(Object.assign({
      instantiateWasm: function (imports, receive) {
        WebAssembly.instantiate(compiled, imports).then(function (made) { receive(made, compiled); });
        return {};
      },
    }, settings));
  }

  // --- sound --------------------------------------------------------------------

  // The context, made in the click (a browser starts sound only after
  // one), with the worklet that plays the show's blocks on it.
  function startSound() {
    if (audioContext === null) {
      const Context = window.AudioContext || window.webkitAudioContext;
      try {
        audioContext = Context ? new Context() : null;
      } catch (error) {
        audioContext = null;
      }
      if (audioContext !== null && audioContext.audioWorklet) {
        worklet = audioContext.audioWorklet.addModule(WorkletFile).then(function () { return WorkletName; },
          function (error) {
            status(`${WorkletFile} could not be loaded (${error.message || error}); ` +
              'the sound goes through a script processor');
            return null;
          });
      }
    }
    if (audioContext === null) return;
    if (audioContext.state !== 'running' && audioContext.resume) {
      const resumed = audioContext.resume();
      if (resumed && resumed.catch) resumed.catch(function () {});
    }
  }

  function delay(ms, value) {
    return new Promise(function (resolve) { setTimeout(function () { resolve(value); }, ms); });
  }

  // A context that does not run within SoundStartMs of the click holds the
  // song where it is: the page says so and offers the show without sound.
  function watchSound(instance, options, clickedAt) {
    if (audioContext === null) return;
    const check = function () {
      if (current !== instance) return;
      if (audioContext.state === 'running') {
        if (noticeText !== null) notice(null);
        return;
      }
      status('Sound could not start: the browser holds the audio context ' + audioContext.state);
      notice('Sound could not start.', [
        {label: 'Play without sound', act: function () { start(Object.assign({}, options, {sound: false})); }},
        {label: 'Wait for sound', act: function () { notice(null); canvas.focus(); }},
      ]);
    };
    setTimeout(check, Math.max(0, clickedAt + SoundStartMs - performance.now()));
    audioContext.addEventListener('statechange', check);
  }

  // --- the sound settings ------------------------------------------------------------

  // The kept settings (a Uint8Array of ConfigSize bytes), or null. Storage
  // the browser refuses (a private window, a file: page) keeps them for
  // the page's life.
  function readSettings() {
    let text = null;
    try {
      text = window.localStorage.getItem(SettingsKey);
    } catch (error) {
      text = null;
    }
    if (text === null) return keptSettings;
    if (!/^([0-9a-f]{2}){14}$/.test(text)) return null;
    return Uint8Array.from(text.match(/../g), function (pair) { return parseInt(pair, 16); });
  }

  function keepSettings(bytes) {
    keptSettings = bytes;
    const text = Array.from(bytes, function (b) { return b.toString(16).padStart(2, '0'); }).join('');
    try {
      window.localStorage.setItem(SettingsKey, text);
      return true;
    } catch (error) {
      return false;
    }
  }

  function loadSetup() {
    if (setupScript === null) {
      setupScript = new Promise(function (resolve, reject) {
        const script = document.createElement('script');
        script.src = SetupScript;
        script.onload = function () {
          if (typeof createMorbidariumSetup === 'function') resolve(createMorbidariumSetup);
          else reject(new Error(`${SetupScript} could not be downloaded`));
        };
        script.onerror = function () { reject(new Error(`${SetupScript} could not be downloaded`)); };
        document.head.append(script);
      });
      setupScript.catch(function () { setupScript = null; });
    }
    return setupScript;
  }

  function readTextScreen(instance) {
    try {
      return instance.FS.readFile(TextDumpFile, {encoding: 'utf8'});
    } catch (e) {
      return null;
    }
  }

  // Setup's dialog in the picture, as the setup program draws it in its
  // window: "Configuration written to MIDAS.CFG" names the file it wrote,
  // which is read from its file system and kept; its other lines (Esc's
  // "Configuration NOT saved", a music kit's error) go below the picture.
  async function soundSettings() {
    if (state === 'failed' || state === 'settings') return null;
    const after = state === 'waiting' ? 'waiting' : 'ended';
    stopCurrent();
    notice(null);
    show('settings');
    let written = null;
    const out = lineWriter();
    const stdout = function (byte) {
      if (byte === null || byte === 10) {
        const line = lines.length;
        out(byte);
        const match = lines.length > line ? /^Configuration written to (.+)$/.exec(lines[lines.length - 1]) : null;
        if (match) written = match[1];
      } else {
        out(byte);
      }
    };
    const err = lineWriter();
    let instance = null;
    let done;
    const result = new Promise(function (resolve) { done = resolve; });
    const end = function (code) {
      if (instance === null) return;
      // Ended by a show started meanwhile: nothing written is kept.
      if (current !== instance) {
        done(null);
        return;
      }
      out(null);
      err(null);
      current = null;
      lastTextScreen = readTextScreen(instance);
      let bytes = null;
      if (code === 0 && written !== null) {
        try {
          // The module's umask masks every permission away (the file is
          // written with mode 0): the page, its owner, may read it.
          instance.FS.chmod(written, 0o644);
          bytes = instance.FS.readFile(written);
        } catch (error) {
          bytes = null;
        }
      }
      if (bytes !== null && bytes.length === ConfigSize) {
        status(keepSettings(bytes) ? 'The sound settings are kept in this browser'
          : 'The sound settings are kept until the page is closed (this browser keeps no data for it)');
      } else {
        bytes = null;
        if (code !== 0) status('the sound settings ended (code ' + code + ')');
      }
      show(after);
      if (document.activeElement === canvas || document.activeElement === document.body) {
        (after === 'waiting' || after === 'ended' ? startButton : canvas).focus();
      }
      done(bytes);
    };
    try {
      const create = await loadSetup();
      instance = await create({
        canvas: canvas,
        noInitialRun: true,
        stdin: function () { return null; },
        stdout: stdout,
        stderr: err,
        morbidFullScreen: toggleFullScreen,
        morbidLookChanged: function (value) { keepLook(value, true); },
        preRun: [function (module) {
          module.ENV.MORBIDARIUM_TEXT_DUMP = TextDumpFile;
          module.ENV.MORBIDARIUM_CRT = look;
        }],
        onExit: function (code) { end(code); },
        onAbort: function (what) { status('the sound settings stopped: ' + what); end(-1); },
      });
    } catch (error) {
      status(`The sound settings could not start: ${error.message || error}`);
      show(after);
      return null;
    }
    current = instance;
    canvasUsed = true;
    canvas.focus();
    setTimeout(function () {
      try {
        instance.callMain(['--window']);
      } catch (e) {
        if (!(e && e.name === 'ExitStatus')) {
          status('the sound settings stopped: ' + e);
          end(-1);
        }
      }
    }, 0);
    return result;
  }

  // The player's own files: with a MIDAS.CFG of their own they play at
  // once; without, the page says what the show will play with and offers
  // the sound settings first.
  function playOwn(files) {
    if (hasConfig(files)) return start({files: files});
    const kept = readSettings() !== null;
    notice('These files have no MIDAS.CFG: the show plays with ' +
      (kept ? 'the sound settings kept in this browser' : "the page's own sound settings") +
      ', or with those you choose now.', [
      {label: 'Play', act: function () { start({files: files}); }},
      {label: 'Sound settings', act: function () {
        startSound();
        soundSettings().then(function (bytes) {
          if (bytes !== null) start({files: files});
          else playOwn(files);
        });
      }},
    ]);
    return Promise.resolve();
  }

  // --- the shows --------------------------------------------------------------------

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

  function finished(instance, code, line) {
    if (instance === null || current !== instance) return;
    lastFrames = readFrames(instance);
    current = null;
    ended = code;
    status(line);
    if (noticeText !== null) notice(null);
    const focus = document.activeElement;
    show('ended');
    if (focus === canvas || focus === breakButton || focus === document.body) startButton.focus();
  }

  async function start(options) {
    if (state === 'failed') return;
    options = {files: options && options.files ? options.files : null, sound: !(options && options.sound === false),
      from: options && Number.isInteger(options.from) ? options.from : from};
    lastOptions = options;
    const clickedAt = performance.now();
    if (timing.clickMs === null) timing.clickMs = clickedAt;
    timing.latestClickMs = clickedAt;
    timing.latestFirstFrameMs = null;
    if (options.sound) startSound();
    stopCurrent();
    notice(null);
    ended = null;
    lastFrames = null;
    show('running');
    const out = lineWriter();
    const err = lineWriter();
    let dataBytes;
    let workletName = null;
    try {
      dataBytes = await data;
      await program;
      if (options.sound && worklet) workletName = await Promise.race([worklet, delay(SoundStartMs, null)]);
    } catch (error) {
      fail(error.message);
      return;
    }
    let instance = null;
    const settings = {
      canvas: canvas,
      morbidAudioContext: options.sound ? audioContext : null,
      morbidAudioWorklet: workletName,
      morbidNoSound: !options.sound,
      noInitialRun: true,
      getPreloadedPackage: function () { return dataBytes; },
      stdin: function () { return null; },
      stdout: out,
      stderr: err,
      morbidFullScreen: toggleFullScreen,
      morbidFirstFrame: function () {
        if (current !== instance) return;
        const now = performance.now();
        if (timing.firstFrameMs === null) timing.firstFrameMs = now;
        if (timing.latestFirstFrameMs === null) timing.latestFirstFrameMs = now;
      },
      morbidLookChanged: function (value) { keepLook(value, true); },
      preRun: [function (module) {
        module.ENV.MORBIDARIUM_FRAME_LOG = FrameLogFile;
        module.ENV.MORBIDARIUM_CRT = look;
      }],
      onExit: function (code) {
        out(null);
        err(null);
        finished(instance, code, 'the show ended (code ' + code + ')');
      },
      onAbort: function (what) {
        finished(instance, -1, 'the show stopped: ' + what);
      },
    };
    try {
      instance = await instantiate(settings);
    } catch (error) {
      fail(`The program could not start: ${error.message || error}`);
      return;
    }
    current = instance;
    canvasUsed = true;
    let dir = '/data';
    const files = options.files;
    const config = readSettings() || StandInConfig;
    if (files !== null) {
      dir = '/user';
      instance.FS.mkdir(dir);
      for (const file of files) instance.FS.writeFile(dir + '/' + baseName(file.name), file.bytes);
      if (!hasConfig(files)) instance.FS.writeFile(dir + '/MIDAS.CFG', config);
    } else if (!instance.FS.analyzePath('/data/MIDAS.CFG').exists) {
      instance.FS.writeFile('/data/MIDAS.CFG', config);
    }
    canvas.focus();
    if (options.sound) watchSound(instance, options, clickedAt);
    // main runs until its first sleep, then the browser has its turn.
    await new Promise(function (resolve) {
      setTimeout(function () {
        try {
          instance.callMain(['--data', dir].concat(options.from > 0 ? ['--from', String(options.from)] : []));
        } catch (e) {
          if (!(e && e.name === 'ExitStatus')) finished(instance, -1, 'the show stopped: ' + e);
        }
        resolve();
      }, 0);
    });
  }

  // The click that starts a show: the first, or again after the end.
  function begin() {
    const options = state === 'ended' && lastOptions !== null ? lastOptions : {files: null};
    start(Object.assign({}, options, {from: from}));
  }

  startButton.addEventListener('click', begin);
  canvas.addEventListener('click', function () {
    if (current !== null) toggleFullScreen();
  });
  document.getElementById('fullscreen').addEventListener('click', toggleFullScreen);
  breakButton.addEventListener('click', function () {
    if (current !== null && current.morbidBreak) current.morbidBreak();
  });
  if (settingsButton) settingsButton.addEventListener('click', function () { soundSettings(); });
  if (lookButton) lookButton.addEventListener('click', toggleLook);
  for (const chapter of chapters) {
    chapter.button.addEventListener('click', function () { playChapter(chapter.position); });
  }
  window.addEventListener('hashchange', readFrom);
  // F10 while no program takes the picture's keys (a running one takes it
  // itself).
  canvas.addEventListener('keydown', function (event) {
    if (event.key !== 'F10' || current !== null) return;
    event.preventDefault();
    if (!event.repeat) toggleLook();
  });
  readLook();
  show('waiting');
  readFrom();

  // The service worker keeps the page, the program and the data for
  // playing offline (not from a file:, where there is none); it is
  // installed once the page has its own downloads, not beside them.
  const offline = 'serviceWorker' in navigator && location.protocol.startsWith('http')
    ? Promise.allSettled([program, data]).then(function () {
      return navigator.serviceWorker.register('service_worker.js');
    }).then(function () {
      return navigator.serviceWorker.ready;
    }).then(function () { return true; }, function (error) {
      status(`service_worker.js could not be installed (${error.message || error}): the page needs the network`);
      return false;
    })
    : Promise.resolve(false);

  window.morbid = {
    start: start,
    startSound: startSound,
    playOwn: playOwn,
    soundSettings: soundSettings,
    get settings() {
      const bytes = readSettings();
      return bytes === null ? null : Array.from(bytes);
    },
    get textScreen() {
      if (current !== null && state === 'settings') return readTextScreen(current);
      return lastTextScreen;
    },
    instantiate: instantiate,
    status: status,
    get lines() { return lines.slice(); },
    get notice() { return noticeText; },
    get state() { return state; },
    playInfo: playInfo,
    get frames() { return current !== null ? readFrames(current) : (lastFrames || []); },
    get ended() { return ended; },
    get audioContext() { return audioContext; },
    get look() { return look; },
    get from() { return from; },
    chapters: chapters.map(function (c) { return {name: c.name, position: c.position}; }),
    toggleLook: toggleLook,
    frame: function () {
      return current !== null && current.morbidFrame ? current.morbidFrame() : null;
    },
    timing: timing,
    offline: offline,
  };
})();
