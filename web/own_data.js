// "Play your own data": a folder, or the files picked one by one, checked
// as datacheck checks them (the 43 files at their exact sizes, names found
// without regard to case) and then played. The check reads no file: it
// compares the sizes the browser gives (File.size). Only a click on Play
// reads the files, in the browser, into the module's own file system;
// nothing is sent anywhere.
//
// The check runs in a module instance of its own that never starts the
// show (noInitialRun): own_data.js hands it the names and sizes found and
// calls morbid_check_sizes (web/data_check.cpp), which answers with
// datacheck's lines ("File missing: DATA07.DAT", "File damaged:
// MUSIC.DAT"). A set that passes gets a Play button, one that does not a
// Play anyway button: the show then says itself what it makes of the files
// (a short picture stops it with its run-time error, a song it cannot play
// with "Error: Unknown module format"). Either click is the gesture that
// lets the page start the sound. Files without a MIDAS.CFG go through the
// page's playOwn, which offers the sound settings before the show.
(() => {
  'use strict';

  const ConfigName = 'MIDAS.CFG';
  // The show reads no file beyond its largest loader's limit (the song's,
  // 64 MiB): a larger file is handed to it as that much and a byte, which
  // it refuses as it would refuse the whole file, without the browser
  // reading gigabytes.
  const ReadLimit = (64 << 20) + 1;

  let checkerPromise = null;
  let tableNames = null;  // upper-case names of the data files, table order
  let chosenFiles = null; // the File objects of the last check
  let ui = null;

  function element(tag, properties = {}, children = []) {
    const node = document.createElement(tag);
    Object.assign(node, properties);
    for (const child of children) node.append(child);
    return node;
  }

  function buildControl() {
    const folder = element('input', { type: 'file', id: 'own-data-folder' });
    folder.webkitdirectory = true;
    folder.setAttribute('webkitdirectory', '');
    const files = element('input', { type: 'file', id: 'own-data-files', multiple: true });
    const messages = element('div', { id: 'own-data-messages', className: 'own-data-messages' });
    messages.setAttribute('role', 'status');
    messages.setAttribute('aria-live', 'polite');
    const play = element('button', { type: 'button', id: 'own-data-play', hidden: true });
    const section = element('section', { id: 'own-data-control', className: 'own-data' }, [
      element('h2', { textContent: 'Play your own data' }),
      element('p', {
        textContent:
          'The song and the 42 data files (MUSIC.DAT, DATA01.DAT to DATA42.DAT, and MIDAS.CFG ' +
          'if you have one). They stay in this browser.',
      }),
      element('label', {}, ['A folder: ', folder]),
      ' ',
      element('label', {}, ['or the files: ', files]),
      messages,
      play,
    ]);
    (document.getElementById('own-data') ?? document.body).append(section);
    folder.addEventListener('change', () => choose(folder.files));
    files.addEventListener('change', () => choose(files.files));
    play.addEventListener('click', () => {
      if (!chosenFiles) return;
      play.hidden = true;
      // The click lets the page start the sound; the files are read after it.
      window.morbid.startSound?.();
      const files = chosenFiles;
      readAll(files).then((read) => {
        if (chosenFiles !== files) return;
        if (window.morbid.playOwn) window.morbid.playOwn(read);
        else window.morbid.start({ files: read });
      }, (error) => {
        if (chosenFiles !== files) return;
        showLines(['Checking Data Files', error.message], true);
        play.hidden = false;
      });
    });
    return { folder, files, messages, play };
  }

  // The heading, then the check's lines, red as datacheck writes them.
  function showLines(lines, bad) {
    ui.messages.replaceChildren(...lines.map((line, i) => {
      const node = element('div', { textContent: line, className: bad && i > 0 ? 'bad' : '' });
      if (bad && i > 0) node.style.color = '#ff5555';
      return node;
    }));
  }

  // A file's bytes (up to ReadLimit); an error names the file.
  async function readFile(file) {
    try {
      const part = file.size > ReadLimit ? file.slice(0, ReadLimit) : file;
      return { name: file.name, bytes: new Uint8Array(await part.arrayBuffer()) };
    } catch (error) {
      throw new Error(`${file.name} could not be read: ${error?.message ?? error}`);
    }
  }

  function readAll(files) {
    return Promise.all(files.map(readFile));
  }

  // The module that checks: made once, on the first choice, from the
  // program the page fetched and checked.
  function checker() {
    if (!checkerPromise) {
      const make = window.morbid?.instantiate ?? createMorbidarium;
      checkerPromise = make({
        noInitialRun: true,
        print: () => {},
        printErr: (text) => console.warn('check:', text),
      }).then((module) => {
        tableNames = module
          .ccall('morbid_data_files', 'string', [], [])
          .split('\n')
          .filter((line) => line !== '')
          .map((line) => line.split(' ')[0].toUpperCase());
        return module;
      });
      checkerPromise.catch(() => { checkerPromise = null; });
    }
    return checkerPromise;
  }

  // The files of the list that the show reads: for each name (compared
  // without regard to case) those nearest the top of the chosen folder;
  // several spellings of one name at that depth are all kept, and the
  // lookup of the check and the show prefers the exact one, as on disk.
  function pick(fileList) {
    const wanted = new Set([...tableNames, ConfigName]);
    const chosen = new Map();
    for (const file of fileList) {
      const upper = file.name.toUpperCase();
      if (!wanted.has(upper)) continue;
      const depth = (file.webkitRelativePath || file.name).split('/').length;
      const entry = chosen.get(upper);
      if (!entry || depth < entry.depth) {
        chosen.set(upper, { depth, files: [file] });
      } else if (depth === entry.depth && !entry.files.some((f) => f.name === file.name)) {
        entry.files.push(file);
      }
    }
    return [...chosen.values()].flatMap((entry) => entry.files);
  }

  // "NAME SIZE" lines of what the check looks at: for each name the
  // exact spelling where the folder has it (as the show's lookup prefers
  // it), else the first found.
  function sizeLines(files) {
    const byName = new Map();
    for (const file of files) {
      const upper = file.name.toUpperCase();
      const known = byName.get(upper);
      if (!known || (file.name === upper && known.name !== upper)) byName.set(upper, file);
    }
    return [...byName.values()].map((file) => `${file.name} ${file.size}\n`).join('');
  }

  // A later choice made while the files of an earlier one are still being
  // read wins: the earlier one's result is dropped.
  let choices = 0;

  async function choose(fileList) {
    const choice = ++choices;
    chosenFiles = null;
    ui.play.hidden = true;
    showLines(['Checking Data Files'], false);
    try {
      const module = await checker();
      if (choice !== choices) return;
      const files = pick(fileList);
      const text = module.ccall('morbid_check_sizes', 'string', ['string'], [sizeLines(files)]);
      const lines = text.split('\n').filter((line) => line !== '');
      chosenFiles = files;
      if (lines.length === 0) {
        showLines(['Checking Data Files', `All ${tableNames.length} files are there with their sizes.`], false);
        ui.play.textContent = 'Play';
      } else {
        showLines(['Checking Data Files', ...lines], true);
        ui.play.textContent = 'Play anyway';
      }
      ui.play.hidden = false;
    } catch (error) {
      if (choice === choices) {
        showLines(['Checking Data Files', `The files could not be checked: ${error?.message ?? error}`], true);
      }
    }
  }

  function install() {
    ui = buildControl();
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', install);
  } else {
    install();
  }
})();
