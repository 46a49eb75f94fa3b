// The page around the program: it hands the program's own run an IN.txt,
// draws the screen the run shows, passes keys to its final input, and offers
// the files it wrote. Every number on the page comes from the program.
'use strict';

(function () {
  const ROWS = 25;
  const COLUMNS = 80;
  const POINTS = 12;

  // A key as the run takes it: the kind in the top byte, the code below.
  const KIND_CHARACTER = 0;
  const KIND_CONTROL = 1;
  const KIND_EXTENDED = 2;
  const KIND_BREAK = 3;
  const packKey = (kind, code) => ((kind << 24) | (code & 0xffffff)) >>> 0;

  const $ = (id) => document.getElementById(id);

  const state = {
    input: null, // the bytes of IN.txt for the next run
    inputName: '',
    run: null, // the run on the page now
    loadedAt: performance.now(),
  };

  // What the page shows of a run, for people and for tests.
  const shown = {
    screen: '',
    cursor: [0, 0],
    exitCode: null,
    message: '',
    screenBytes: [], // every byte the program wrote to the screen
    reportAt: null, // ms after the page's start when the final input began
  };
  window.powerfitShown = shown;

  // ------------------------------------------------------------------------
  // Input: a chosen or dropped file, the example, or the form

  function setInput(bytes, name) {
    state.input = bytes;
    state.inputName = name;
    $('input-name').textContent = name;
    $('input-size').textContent = String(bytes.length);
    $('input-text').textContent = visibleText(bytes);
    replaceDownload($('input-download'), bytes);
    $('input-view').hidden = false;
    updateRunButton();
  }

  function readFileInto(file) {
    file.arrayBuffer().then((buffer) => setInput(new Uint8Array(buffer), file.name));
  }

  $('in-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) readFileInto(file);
  });

  const drop = $('drop-zone');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('dragging');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('dragging'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('dragging');
    const file = event.dataTransfer.files[0];
    if (file) readFileInto(file);
  });

  $('use-example').addEventListener('click', () => {
    setInput(hexBytes(window.POWERFIT_EXAMPLE_HEX), 'the bundled example');
  });

  function buildForm() {
    const body = $('point-rows');
    for (let i = 1; i <= POINTS; i++) {
      const row = document.createElement('tr');
      const head = document.createElement('th');
      head.scope = 'row';
      head.textContent = String(i);
      row.appendChild(head);
      for (const axis of ['x', 'y']) {
        const cell = document.createElement('td');
        const field = document.createElement('input');
        field.type = 'text';
        field.id = `${axis}${i}`;
        field.inputMode = 'decimal';
        field.autocomplete = 'off';
        field.spellcheck = false;
        field.setAttribute('aria-label', `${axis} of point ${i}`);
        cell.appendChild(field);
        row.appendChild(cell);
      }
      body.appendChild(row);
    }
  }
  buildForm();

  // The usual layout: the twelve x values on one line, the twelve y values
  // on the next, separated by single blanks, each line ended by CR LF.
  $('point-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const line = (axis) => {
      const values = [];
      for (let i = 1; i <= POINTS; i++) values.push($(`${axis}${i}`).value.trim());
      return values.join(' ') + '\r\n';
    };
    setInput(new TextEncoder().encode(line('x') + line('y')), 'made from the form');
  });

  function updateRunButton() {
    $('run').disabled = !(state.input && window.PowerfitCore);
  }

  // ------------------------------------------------------------------------
  // The run

  // Each run gets a module of its own, as each run of the program is a new
  // process: its memory, its files and its state start from nothing.
  async function startRun() {
    if (!state.input) return;
    const run = { keys: [], wake: null, ended: false };
    state.run = run;
    shown.exitCode = null;
    shown.message = '';
    shown.reportAt = null;
    shown.screenBytes = [];
    $('result-section').hidden = true;
    setRunState('Running…');

    const hooks = {
      takeKey(wakeUp) {
        if (state.run !== run) return; // a later run took over: this one stays asleep
        if (shown.reportAt === null) {
          shown.reportAt = performance.now() - state.loadedAt;
          showFiles(core);
          setRunState('Waiting at the final input: type on the screen, Enter ends the run.');
        }
        if (run.keys.length > 0) wakeUp(run.keys.shift());
        else run.wake = wakeUp;
      },
      dropKeys() {
        run.keys.length = 0;
      },
      screen(text, row, column) {
        if (state.run !== run) return;
        shown.screen = text;
        shown.cursor = [row, column];
        drawScreen();
      },
      screenBytes(bytes) {
        if (state.run === run) for (const byte of bytes) shown.screenBytes.push(byte);
      },
    };
    const core = await window.PowerfitCore({
      powerfitPage: hooks,
      print: () => {},
      printErr: () => {},
    });
    core.FS.mkdir('/run');
    core.FS.chdir('/run');
    core.FS.writeFile('IN.txt', state.input);
    run.core = core;
    $('screen').focus();
    const code = await core.ccall('powerfit_run', 'number', [], [], { async: true });
    if (state.run !== run) return;
    run.ended = true;
    shown.exitCode = code;
    shown.message = core.UTF8ToString(core._powerfit_message());
    showFiles(core);
    showEnd(code, shown.message);
  }

  $('run').addEventListener('click', () => {
    startRun();
  });

  function deliverKey(packed) {
    const run = state.run;
    if (!run || run.ended) return;
    if (run.wake) {
      const wake = run.wake;
      run.wake = null;
      wake(packed);
    } else {
      run.keys.push(packed);
    }
  }

  // The browser's key in the terms of the old keyboard; null for keys that
  // are the browser's own (Tab, modifiers alone, zoom).
  function keyOf(event) {
    const key = event.key;
    if (event.isComposing || event.metaKey) return null;
    if (key === 'Tab' || key.length > 1 && /^(Shift|Control|Alt|AltGraph|Meta|OS|CapsLock|NumLock|ScrollLock|Dead|Unidentified|Process)$/.test(key)) {
      return null;
    }
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    const single = [...key].length === 1;
    if (event.ctrlKey && !altGraph) {
      if (!event.altKey && single) {
        const c = key.toUpperCase().codePointAt(0);
        if (c === 0x43) return packKey(KIND_BREAK, 0);
        if (c >= 0x40 && c <= 0x5f) return packKey(KIND_CONTROL, c - 0x40);
        return null; // Ctrl with + - 0 and the like: the browser's zoom
      }
      return packKey(KIND_EXTENDED, 0);
    }
    if (event.altKey && !altGraph) return packKey(KIND_EXTENDED, 0);
    if (key === 'Enter') return packKey(KIND_CONTROL, 0x0d);
    if (key === 'Backspace') return packKey(KIND_CONTROL, 0x08);
    if (key === 'Escape') return packKey(KIND_CONTROL, 0x1b);
    if (single) return packKey(KIND_CHARACTER, key.codePointAt(0));
    return packKey(KIND_EXTENDED, 0);
  }

  $('screen').addEventListener('keydown', (event) => {
    const packed = keyOf(event);
    if (packed === null) return;
    event.preventDefault();
    deliverKey(packed);
  });

  // ------------------------------------------------------------------------
  // Showing

  function drawScreen() {
    const rows = shown.screen.split('\n').slice(0, ROWS);
    const [cursorRow, cursorColumn] = shown.cursor;
    const screen = $('screen');
    screen.textContent = '';
    rows.forEach((text, index) => {
      if (index > 0) screen.appendChild(document.createTextNode('\n'));
      const cells = [...text];
      if (index !== cursorRow) {
        screen.appendChild(document.createTextNode(text));
        return;
      }
      screen.appendChild(document.createTextNode(cells.slice(0, cursorColumn).join('')));
      const cursor = document.createElement('span');
      cursor.className = 'cursor';
      cursor.textContent = cells[cursorColumn] || ' ';
      screen.appendChild(cursor);
      screen.appendChild(document.createTextNode(cells.slice(cursorColumn + 1).join('')));
    });
  }

  function setRunState(text) {
    $('run-state').textContent = text;
  }

  function readRunFile(core, name) {
    try {
      return core.FS.readFile(name);
    } catch (error) {
      return null; // the run did not write it
    }
  }

  function showFiles(core) {
    for (const [id, name] of [['out-file', 'OUT.txt'], ['work-file', 'WORK.txt']]) {
      const box = $(id);
      const bytes = readRunFile(core, name);
      const link = box.querySelector('.file-download');
      box.querySelector('.file-size').textContent =
          bytes ? `(${bytes.length} bytes)` : '(not written)';
      box.querySelector('.file-text').textContent = bytes ? visibleText(bytes) : '';
      link.hidden = !bytes;
      if (bytes) replaceDownload(link, bytes);
    }
    $('result-section').hidden = false;
  }

  function showEnd(code, message) {
    const failed = message.length > 0;
    $('failure').hidden = !failed;
    if (failed) {
      $('failure-message').textContent = message.replace(/\r\n$/, '');
      $('failure-explanation').textContent = explain(code);
    }
    setRunState(code === 255 ? 'Ended by break (Ctrl-C): exit status 255.'
                             : `Ended: exit status ${code}.`);
  }

  // The failure table's explanation of a code, when the build put it here.
  function explain(code) {
    const table = window.POWERFIT_FAILURES;
    const entry = table && table[code];
    return entry ? entry : `Exit status ${code}.`;
  }

  // ------------------------------------------------------------------------
  // Bytes

  function hexBytes(hex) {
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
    return bytes;
  }

  // Shows a file's text; the bytes are latin-1 here, and a CR before LF is
  // left to the line break.
  function visibleText(bytes) {
    let text = '';
    for (const byte of bytes) text += String.fromCharCode(byte);
    return text.replace(/\r\n/g, '\n');
  }

  function replaceDownload(link, bytes) {
    if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  }

  // ------------------------------------------------------------------------
  // Start

  shown.screen = (' '.repeat(COLUMNS) + '\n').repeat(ROWS);
  drawScreen();
  if (window.PowerfitCore) {
    $('core-state').textContent = 'The program is ready.';
  } else {
    $('core-state').textContent = 'The program could not be loaded.';
  }
  updateRunButton();
})();
