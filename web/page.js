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
    run: null, // the run on the page now
  };

  // What the page shows of a run, for people and for tests.
  const shown = {
    screen: '',
    cursor: [0, 0],
    exitCode: null,
    message: '',
    screenBytes: [], // every byte the program wrote to the screen
    fit: null, // the fit, when the run reached its final input
    converted: null, // the converter's last answer
    runStartedAt: null, // ms after the page's start when Run was pressed
    reportAt: null, // ms after the page's start when the final input began
  };
  window.powerfitShown = shown;

  // ------------------------------------------------------------------------
  // Input: a chosen or dropped file, the example, or the form

  function setInput(bytes, name) {
    state.input = bytes;
    $('input-name').textContent = name;
    $('input-size').textContent = String(bytes.length);
    showBytes($('input-text'), bytes);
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
    shown.runStartedAt = performance.now();
    shown.reportAt = null;
    shown.screenBytes = [];
    shown.fit = null;
    $('plot-section').hidden = true;
    $('result-section').hidden = true;
    setRunState('Running…');

    const hooks = {
      takeKey(wakeUp) {
        if (state.run !== run) return; // a later run took over: this one stays asleep
        if (shown.reportAt === null) {
          shown.reportAt = performance.now();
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
      fit(json) {
        if (state.run !== run) return;
        shown.fit = JSON.parse(json);
        drawFit(shown.fit);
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

  // Pasted text is typed, character by character, as a terminal types it.
  $('screen').addEventListener('paste', (event) => {
    event.preventDefault();
    const pasted = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
    for (const character of pasted) {
      const code = character.codePointAt(0);
      deliverKey(code < 0x20 || code === 0x7f ? packKey(KIND_CONTROL, code)
                                              : packKey(KIND_CHARACTER, code));
    }
  });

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
      showBytes(box.querySelector('.file-text'), bytes || []);
      box.querySelector('.file-text').hidden = !bytes;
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
      $('failure-explanation').textContent = explain(code, message);
    }
    setRunState(code === 255 ? 'Ended by break (Ctrl-C): exit status 255.'
                             : `Ended: exit status ${code}.`);
  }

  // The failure table's words for the code and for the place the message
  // names.
  function explain(code, message) {
    const table = window.POWERFIT_FAILURES;
    const codeMeaning = table && table.codes[String(code)];
    let text = `Exit status ${code}${codeMeaning ? `: ${codeMeaning}` : ''}.`;
    const address = /at ([0-9A-F]{4}:[0-9A-F]{4})\./.exec(message);
    const place = address && table && table.places[address[1]];
    if (place) {
      text += ` At ${address[1]} (${place.name}, ${place.module === 'fit' ? 'the fit driver'
        : 'the solver'}): ${place.meaning} What to do: ${place.action}`;
    }
    return text;
  }

  // ------------------------------------------------------------------------
  // The plot: one SVG that stands on its own when saved, the fit on
  // logarithmic axes at the left and the residuals at the right.

  const SVG = 'http://www.w3.org/2000/svg';
  const FONT = 'DejaVu Sans, Arial, sans-serif';

  function svgElement(name, attributes, text) {
    const element = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
    if (text !== undefined) element.textContent = text;
    return element;
  }

  // An axis's logarithmic range onto [start, end].
  function logScale(axis, start, end) {
    const low = Math.log10(axis.low);
    const high = Math.log10(axis.high);
    return (value) => start + (Math.log10(value) - low) / (high - low) * (end - start);
  }

  function drawFit(fit) {
    const frame = $('plot');
    frame.textContent = '';
    if (!fit.ok) {
      frame.textContent = `No plot: ${fit.error}.`;
      $('plot-section').hidden = false;
      return;
    }
    const trim = (text) => text.trim();
    const width = 960;
    const height = 460;
    const svg = svgElement('svg', { xmlns: SVG, viewBox: `0 0 ${width} ${height}`,
      width: String(width), height: String(height), role: 'img',
      'aria-labelledby': 'plot-title plot-desc', 'font-family': FONT, 'font-size': '14' });
    svg.appendChild(svgElement('title', { id: 'plot-title' },
        `Fit y = a·x^b: a = ${trim(fit.aText)}, b = ${trim(fit.bText)}, e = ${trim(fit.eText)}`));
    svg.appendChild(svgElement('desc', { id: 'plot-desc' },
        'The twelve measured points and the fitted curve on logarithmic axes, and the ' +
        'residuals y − a·x^b at each point.'));
    svg.appendChild(svgElement('rect', { x: 0, y: 0, width, height, fill: '#ffffff' }));

    // The fit, in [left, right] x [top, bottom].
    const left = 80;
    const right = 590;
    const top = 70;
    const bottom = 390;
    const sx = logScale(fit.xAxis, left, right);
    const sy = logScale(fit.yAxis, bottom, top);
    const plot = svgElement('g', {});
    svg.appendChild(plot);
    const clip = svgElement('clipPath', { id: 'plot-area' });
    clip.appendChild(svgElement('rect', { x: left, y: top, width: right - left,
      height: bottom - top }));
    svg.appendChild(clip);
    for (const tick of fit.xAxis.ticks) {
      const x = sx(tick.value);
      plot.appendChild(svgElement('line', { x1: x, y1: top, x2: x, y2: bottom, stroke: '#dddddd' }));
      plot.appendChild(svgElement('text', { x, y: bottom + 20, 'text-anchor': 'middle' },
          tick.text));
    }
    for (const tick of fit.yAxis.ticks) {
      const y = sy(tick.value);
      plot.appendChild(svgElement('line', { x1: left, y1: y, x2: right, y2: y, stroke: '#dddddd' }));
      plot.appendChild(svgElement('text', { x: left - 8, y: y + 5, 'text-anchor': 'end' },
          tick.text));
    }
    plot.appendChild(svgElement('rect', { x: left, y: top, width: right - left,
      height: bottom - top, fill: 'none', stroke: '#333333' }));
    plot.appendChild(svgElement('text', { x: (left + right) / 2, y: bottom + 45,
      'text-anchor': 'middle' }, 'x (logarithmic scale)'));
    plot.appendChild(svgElement('text', { x: 20, y: (top + bottom) / 2, 'text-anchor': 'middle',
      transform: `rotate(-90 20 ${(top + bottom) / 2})` }, 'y (logarithmic scale)'));

    // The curve y = a x^b, sampled evenly in log x.
    const low = Math.log10(fit.xAxis.low);
    const high = Math.log10(fit.xAxis.high);
    const samples = [];
    for (let i = 0; i <= 200; i++) {
      const x = Math.pow(10, low + (high - low) * i / 200);
      const y = fit.a * Math.pow(x, fit.b);
      if (y > 0 && Number.isFinite(y)) samples.push(`${sx(x).toFixed(2)},${sy(y).toFixed(2)}`);
    }
    plot.appendChild(svgElement('polyline', { points: samples.join(' '), fill: 'none',
      stroke: '#0b5cad', 'stroke-width': '2', 'clip-path': 'url(#plot-area)' }));
    for (const point of fit.points) {
      plot.appendChild(svgElement('circle', { cx: sx(point.x), cy: sy(point.y), r: '4.5',
        fill: '#e07000', stroke: '#000000', 'stroke-width': '0.8' }));
    }
    // The coefficients and the error, above the plot.
    plot.appendChild(svgElement('text', { x: left, y: 24, 'font-size': '16', id: 'plot-coefficients' },
        `y = a·x^b with a = ${trim(fit.aText)}, b = ${trim(fit.bText)}`));
    plot.appendChild(svgElement('text', { x: left, y: 48, 'font-size': '16', id: 'plot-error' },
        `e = ${trim(fit.eText)}   (on the screen a = ${trim(fit.aShown)}, ` +
        `b = ${trim(fit.bShown)})`));
    // Legend.
    plot.appendChild(svgElement('circle', { cx: right - 150, cy: bottom - 40, r: '4.5',
      fill: '#e07000', stroke: '#000000', 'stroke-width': '0.8' }));
    plot.appendChild(svgElement('text', { x: right - 138, y: bottom - 35 }, 'measured points'));
    plot.appendChild(svgElement('line', { x1: right - 160, y1: bottom - 18, x2: right - 140,
      y2: bottom - 18, stroke: '#0b5cad', 'stroke-width': '2' }));
    plot.appendChild(svgElement('text', { x: right - 134, y: bottom - 13 }, 'y = a·x^b'));

    // The residuals, on the same x scale, a linear scale around zero.
    const rLeft = 660;
    const rRight = 940;
    const rsx = logScale(fit.xAxis, rLeft, rRight);
    const largest = Math.max(...fit.points.map((p) => Math.abs(p.residual))) || 1;
    const rsy = (value) => (top + bottom) / 2 - value / largest * (bottom - top) / 2 * 0.9;
    const residuals = svgElement('g', {});
    svg.appendChild(residuals);
    residuals.appendChild(svgElement('rect', { x: rLeft, y: top, width: rRight - rLeft,
      height: bottom - top, fill: 'none', stroke: '#333333' }));
    residuals.appendChild(svgElement('line', { x1: rLeft, y1: rsy(0), x2: rRight, y2: rsy(0),
      stroke: '#777777' }));
    residuals.appendChild(svgElement('text', { x: rLeft - 6, y: rsy(0) + 5,
      'text-anchor': 'end' }, '0'));
    // The largest residual's size marks the scale, above and below zero.
    const size = trim(fit.largestResidualText);
    for (const [value, label] of [[largest, `+${size}`], [-largest, `-${size}`]]) {
      residuals.appendChild(svgElement('line', { x1: rLeft, y1: rsy(value), x2: rRight,
        y2: rsy(value), stroke: '#dddddd' }));
      residuals.appendChild(svgElement('text', { x: rRight - 4, y: rsy(value) + (value > 0 ? 16 : -6),
        'text-anchor': 'end', 'font-size': '12' }, label));
    }
    for (const point of fit.points) {
      const x = rsx(point.x);
      residuals.appendChild(svgElement('line', { x1: x, y1: rsy(0), x2: x, y2: rsy(point.residual),
        stroke: '#b00020', 'stroke-width': '3' }));
      residuals.appendChild(svgElement('circle', { cx: x, cy: rsy(point.residual), r: '3',
        fill: '#b00020' }));
    }
    let lastLabel = -Infinity;
    for (const tick of fit.xAxis.ticks) {
      const x = rsx(tick.value);
      if (x - lastLabel < 14 + 8 * tick.text.length) continue; // room for the label
      lastLabel = x;
      residuals.appendChild(svgElement('text', { x, y: bottom + 20, 'text-anchor': 'middle' },
          tick.text));
    }
    residuals.appendChild(svgElement('text', { x: (rLeft + rRight) / 2, y: 48,
      'text-anchor': 'middle', 'font-size': '16' }, 'residuals y − a·x^b'));
    residuals.appendChild(svgElement('text', { x: (rLeft + rRight) / 2, y: bottom + 45,
      'text-anchor': 'middle' }, 'x (logarithmic scale)'));
    frame.appendChild(svg);

    const rows = $('residual-rows');
    rows.textContent = '';
    fit.points.forEach((point, index) => {
      const row = document.createElement('tr');
      for (const [i, text] of [String(index + 1), point.xText, point.yText, point.fittedText,
        point.residualText].entries()) {
        const cell = document.createElement(i === 0 ? 'th' : 'td');
        if (i === 0) cell.scope = 'row';
        cell.textContent = text.trim();
        row.appendChild(cell);
      }
      rows.appendChild(row);
    });
    const saved = new XMLSerializer().serializeToString(svg);
    replaceDownload($('plot-download'), new TextEncoder().encode(
        '<?xml version="1.0" encoding="UTF-8"?>\n' + saved + '\n'), 'image/svg+xml');
    $('plot-section').hidden = false;
  }

  // ------------------------------------------------------------------------
  // The converter: its own module, apart from the runs.

  let converter = null;
  const FROM = { hex: 0, decimal: 1, double: 2 };

  function convert(from, text) {
    if (!converter) return;
    const answer = JSON.parse(converter.ccall('powerfit_convert', 'string', ['number', 'string'],
        [FROM[from], text]));
    shown.converted = answer;
    $('convert-error').hidden = answer.ok;
    $('convert-forms').hidden = !answer.ok;
    if (!answer.ok) {
      $('convert-error').textContent = `Not converted: ${answer.error}.`;
      return;
    }
    $('form-hex').textContent = answer.hex;
    $('form-shortest').textContent = answer.shortest;
    $('form-scientific').textContent = answer.scientific;
    $('form-double').textContent = answer.double;
    let note = '';
    if (from === 'decimal') {
      note = answer.programError ? `The program's own reader refuses this text: ${answer.programError}.`
          : answer.programHex === answer.hex ? 'The program\'s own reader gives the same bytes.'
            : `The program's own reader, whose steps are rounded, gives ${answer.programHex}.`;
    } else if (from === 'double' && !answer.exact) {
      note = 'The double is rounded to the nearest six-byte real.';
    }
    $('form-note').textContent = note;
    $('form-note').hidden = $('form-note-term').hidden = note === '';
    $('hex-input').value = answer.hex;
    $('decimal-input').value = answer.shortest;
    $('double-input').value = answer.double;
  }

  for (const from of Object.keys(FROM)) {
    $(`convert-${from}`).addEventListener('submit', (event) => {
      event.preventDefault();
      convert(from, $(`${from}-input`).value);
    });
  }

  // ------------------------------------------------------------------------
  // Bytes

  function hexBytes(hex) {
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
    return bytes;
  }

  // Shows a file's bytes in an element: the text as latin-1, and each CR,
  // LF and other control byte but Tab as a small mark of its own (a line
  // break follows each LF), since which line ends a file has decides how it
  // reads. The marks are drawn by the style sheet, so copying the text
  // copies the text alone.
  const BYTE_NAMES = { 0x0a: 'LF', 0x0d: 'CR', 0x1a: 'EOF' };
  const SHOWN_BYTES = 65536; // a larger file is shown in part
  function showBytes(element, allBytes) {
    element.textContent = '';
    const bytes = allBytes.subarray ? allBytes.subarray(0, SHOWN_BYTES) : allBytes;
    let text = '';
    const flush = () => {
      if (text) element.appendChild(document.createTextNode(text));
      text = '';
    };
    for (const byte of bytes) {
      if (byte >= 0x20 && byte !== 0x7f || byte === 0x09) {
        text += String.fromCharCode(byte);
        continue;
      }
      flush();
      const mark = document.createElement('span');
      mark.className = 'byte';
      mark.dataset.name = BYTE_NAMES[byte] || byte.toString(16).toUpperCase().padStart(2, '0');
      element.appendChild(mark);
      if (byte === 0x0a) text += '\n';
    }
    if (allBytes.length > bytes.length) {
      text += `\n… and ${allBytes.length - bytes.length} bytes more, not shown`;
    }
    flush();
  }

  function replaceDownload(link, bytes, type = 'application/octet-stream') {
    if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([bytes], { type }));
  }

  // ------------------------------------------------------------------------
  // Start

  shown.screen = (' '.repeat(COLUMNS) + '\n').repeat(ROWS);
  drawScreen();
  if (window.PowerfitCore) {
    $('core-state').textContent = 'The program is ready.';
    window.PowerfitCore({ powerfitPage: {}, print: () => {}, printErr: () => {} }).then((core) => {
      converter = core;
      document.body.dataset.converter = 'ready';
    });
  } else {
    $('core-state').textContent = 'The program could not be loaded.';
  }
  updateRunButton();
})();
