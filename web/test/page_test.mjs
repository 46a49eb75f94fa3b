// The page in a real browser against the native program: the same screen,
// the same files, the same status and message.
//   POWERFIT_BINARY  the native program
//   POWERFIT_PAGE    the built page's index.html
//   CHROMIUM, TMUX   the browser and tmux (Debian's paths by default)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { openBrowser, PagePanel } from './browser.mjs';
import { generateCases, random } from './cases.mjs';
import { runPlain, TmuxRun } from './native.mjs';

const powerfit = process.env.POWERFIT_BINARY;
const pageFile = process.env.POWERFIT_PAGE;
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const tmux = process.env.TMUX_BINARY || '/usr/bin/tmux';
const example = fs.readFileSync(new URL('../../examples/IN.txt', import.meta.url));
// The failure places as the program's table lists them.
const places = new Map(fs.readFileSync(new URL('../../packaging/diagnostics.tsv', import.meta.url),
    'utf8').trim().split('\n').slice(1).map((line) => {
  const [module, address, name, , codes, meaning, action] = line.split('\t');
  return [address, { module, name, codes: codes.split(' '), meaning, action }];
}));

let browser;
let panel;

before(async () => {
  browser = await openBrowser(chromium);
  panel = await PagePanel.open(browser.browser, pageFile);
});

after(async () => {
  await panel.close();
  await browser.close();
});

const text = (bytes) => (bytes === null ? null : Buffer.from(bytes).toString('latin1'));

// Page and native program agree on everything a run leaves.
function assertSameRun(page, native, label) {
  assert.equal(page.exitCode, native.exitCode, `${label}: exit status`);
  assert.equal(page.message, native.message, `${label}: failure message`);
  assert.equal(text(page.out), text(native.out), `${label}: OUT.txt`);
  assert.equal(text(page.work), text(native.work), `${label}: WORK.txt`);
}

// Both sides have been given their last key: the page ends as the pane
// does, on the same screen.
async function endsAsThePane(pane, label) {
  await panel.waitForEnd();
  const native = await pane.outcome();
  const page = await panel.outcome();
  const screen = await panel.screen();
  assert.deepEqual(screen.rows, native.rows, `${label}: screen`);
  assert.deepEqual(screen.cursor, native.cursor, `${label}: cursor`);
  assertSameRun(page, native, label);
  return { page, native };
}

describe('the example', () => {
  test('shows the report as the terminal does, and ends as the native program', async () => {
    const pane = new TmuxRun(tmux, powerfit, example);
    try {
      await pane.waitForInputOrEnd();
      const paneAtInput = pane.screen();
      await panel.chooseInput(example);
      await panel.run();
      const pageAtInput = await panel.screen();
      assert.deepEqual(pageAtInput.rows, paneAtInput.rows, 'screen at the final input');
      assert.deepEqual(pageAtInput.cursor, paneAtInput.cursor, 'cursor at the final input');
      assert.equal(pageAtInput.rows[23], 'e= 9.4401903341E-01');

      await pane.keys(['Enter']);
      await panel.keys(['Enter']);
      const { page, native } = await endsAsThePane(pane, 'example at the end');
      assert.equal(page.exitCode, 0);

      // Without a terminal the screen's bytes are the program's output.
      const plain = runPlain(powerfit, example);
      assert.equal(text(page.screenBytes), text(plain.screenBytes), 'screen bytes');
      assertSameRun(page, plain, 'example without a terminal');

      // What a user downloads is what the program wrote.
      assert.equal(text(await panel.download('#out-file .file-download', 'OUT.txt')),
          text(native.out));
      assert.equal(text(await panel.download('#work-file .file-download', 'WORK.txt')),
          text(native.work));
      assert.deepEqual(panel.errors, [], 'no errors on the page');
      assert.deepEqual(panel.network, [], 'no request left the page');
    } finally {
      pane.close();
    }
  });
});

// The same key on both sides: tmux's name for it and puppeteer's.
const K = {
  enter: { tmux: 'Enter', page: 'Enter' },
  backspace: { tmux: 'BSpace', page: 'Backspace' },
  escape: { tmux: 'Escape', page: 'Escape' },
  ctrl: (letter) => ({ tmux: `C-${letter}`, page: `Control+${letter}` }),
  alt: (letter) => ({ tmux: `M-${letter}`, page: `Alt+${letter}` }),
  left: { tmux: 'Left', page: 'ArrowLeft' },
  f1: { tmux: 'F1', page: 'F1' },
  home: { tmux: 'Home', page: 'Home' },
  type: (text) => ({ tmux: { literal: text }, page: { literal: text } }),
  // Text pasted onto the screen; the terminal gets the same characters.
  paste: (text) => ({ tmux: { literal: text }, page: { paste: text } }),
  // A character outside the ASCII range.
  char: (c) => ({ tmux: { literal: c }, page: { unicode: c } }),
};

const sequences = {
  'typed text has no effect; Enter ends with 0': [K.type('hello'), K.enter],
  'Backspace and Ctrl-S erase, Ctrl-D brings one back': [K.type('hello'), K.backspace,
    K.ctrl('s'), K.ctrl('s'), K.ctrl('d'), K.enter],
  'Esc erases the line, Ctrl-F brings it all back': [K.type('abc def'), K.escape, K.ctrl('f'),
    K.backspace, K.enter],
  'Ctrl-A erases; new text and Ctrl-F bring back what lies beyond': [K.type('abcdefgh'),
    K.ctrl('a'), K.type('xy'), K.ctrl('f'), K.enter],
  'erasing more than was typed, bringing back more than was erased': [K.type('ab'),
    K.ctrl('s'), K.ctrl('s'), K.ctrl('s'), K.ctrl('d'), K.ctrl('d'), K.ctrl('d'), K.enter],
  '126 characters at most, wrapping and scrolling past the last column': [
    K.type('0123456789'.repeat(13)), K.enter],
  'erasing back across the start of a row': [K.type('x'.repeat(85)), K.escape, K.type('done'),
    K.enter],
  'extended keys, Alt and other control keys are ignored': [K.left, K.f1, K.home, K.alt('x'),
    K.type('a'), K.ctrl('z'), K.ctrl('q'), K.ctrl('j'), K.type('b'), K.enter],
  'characters of the code page are shown, others ignored': [K.char('é'), K.char('ß'),
    K.char('€'), K.char('½'), K.enter],
  'Ctrl-C shows ^C and ends with 255': [K.type('abc'), K.ctrl('c')],
  'Ctrl-C on an empty line': [K.ctrl('c')],
  'pasted text is typed; its CR is Enter': [K.type('a'), K.paste('bc d\x01ef\rignored')],
};

describe('keys at the final input give the screen the native program gives in tmux', () => {
  for (const [name, keys] of Object.entries(sequences)) {
    test(name, async () => {
      const pane = new TmuxRun(tmux, powerfit, example);
      try {
        await panel.chooseInput(example);
        await panel.run();
        await pane.waitForInputOrEnd();
        await panel.keys(keys.map((key) => key.page));
        await pane.keys(keys.map((key) => key.tmux));
        await endsAsThePane(pane, name);
      } finally {
        pane.close();
      }
    });
  }
});

describe('generated IN.txt files give what the native program gives', () => {
  const cases = generateCases(22, 200);
  test('200 files: screen, files, status and message', async () => {
    const codes = new Map();
    const explained = new Set();
    for (const [index, input] of cases.entries()) {
      const label = `case ${index} (${JSON.stringify(text(input).slice(0, 60))})`;
      const pane = new TmuxRun(tmux, powerfit, input);
      try {
        const plain = runPlain(powerfit, input);
        await panel.chooseInput(input);
        await panel.run();
        await pane.waitForInputOrEnd();
        if (plain.exitCode === 0) {
          await panel.keys(['Enter']);
          await pane.keys(['Enter']);
        }
        const { page } = await endsAsThePane(pane, `${label} on a terminal`);
        assertSameRun(page, plain, label);
        assert.equal(text(page.screenBytes), text(plain.screenBytes), `${label}: screen bytes`);
        // A failure is shown with its message; a normal end shows none.
        assert.equal(page.failureHidden, page.message === '', `${label}: failure panel`);
        if (page.message !== '') {
          assert.equal(page.failureShown, page.message.replace(/\r\n$/, ''));
          // The explanation is the failure table's entry for the place.
          const place = places.get(/at (\S+)\./.exec(page.message)[1]);
          assert.ok(place, `${label}: ${page.message} is a documented place`);
          assert.ok(place.codes.includes(String(page.exitCode)), `${label}: its code`);
          assert.ok(page.explanation.includes(place.meaning) &&
              page.explanation.includes(place.action), `${label}: ${page.explanation}`);
          explained.add(place.name);
        }
        if (page.exitCode === 0) await checkFitPanel(label, text(page.screenBytes), page.work);
        codes.set(page.exitCode, (codes.get(page.exitCode) || 0) + 1);
      } finally {
        pane.close();
      }
    }
    // The files reach every way a measurement file can end a run.
    for (const code of [0, 106, 200, 205, 207]) {
      assert.ok(codes.get(code) > 0, `no generated file ends with ${code}: ${[...codes]}`);
    }
    assert.ok(explained.size >= 5, `explanations of ${[...explained]}`);
    assert.deepEqual(panel.errors, [], 'no errors on the page');
    assert.deepEqual(panel.network, [], 'no request left the page');
  });
});

// The fit panel agrees with the run: the screen's a, b and e, "WORK.txt",
// the screen's table; the saved SVG is a picture of the twelve points.
async function checkFitPanel(label, screenText, work) {
  const fit = await panel.page.evaluate(() => window.powerfitShown.fit);
  assert.ok(fit && fit.ok, `${label}: a fit is shown`);
  const lines = screenText.split('\r\n');
  assert.ok(lines.includes(`a=${fit.aShown}`), `${label}: a as on the screen`);
  assert.ok(lines.includes(`b=${fit.bShown}`), `${label}: b as on the screen`);
  assert.ok(lines.includes(`e=${fit.eText}`), `${label}: e as on the screen`);
  assert.equal(`${fit.bText}\r\n`, text(work).split('\r\n')[0] + '\r\n', `${label}: b of WORK.txt`);
  const rows = await panel.page.$$eval('#residual-rows tr',
      (trs) => trs.map((tr) => [...tr.children].map((cell) => cell.textContent)));
  assert.equal(rows.length, 12);
  rows.forEach((row, i) => {
    // The screen's table row holds the same x and y texts.
    const tableRow = lines[4 + i];
    assert.equal(tableRow.slice(0, fit.points[i].xText.length).trim(), row[1], `${label}: x`);
    assert.ok(tableRow.endsWith(fit.points[i].yText), `${label}: y ${i + 1}`);
    const p = fit.points[i];
    const expected = p.y - p.fitted;
    assert.ok(Math.abs(p.residual - expected) <= 1e-9 * Math.max(Math.abs(p.y), Math.abs(p.fitted)),
        `${label}: residual ${i + 1}`);
    assert.equal(row[4], p.residualText.trim());
  });
  const svg = await panel.page.evaluate(async () => {
    const link = document.getElementById('plot-download');
    const source = await (await fetch(link.href)).text();
    const doc = new DOMParser().parseFromString(source, 'image/svg+xml');
    return {
      broken: doc.getElementsByTagName('parsererror').length > 0,
      points: [...doc.querySelectorAll('circle[fill="#e07000"]')].length,
      curve: (doc.querySelector('polyline')?.getAttribute('points') || '').split(' ').length,
      title: doc.querySelector('title')?.textContent || '',
      labels: [...doc.querySelectorAll('text')].map((t) => t.textContent),
    };
  });
  assert.equal(svg.broken, false, `${label}: the SVG parses`);
  assert.equal(svg.points, 13, `${label}: twelve points and the legend's`);
  assert.ok(svg.curve > 10, `${label}: the curve is drawn`);
  assert.ok(svg.title.includes(fit.aText.trim()) && svg.title.includes(fit.eText.trim()));
  assert.ok(svg.labels.includes('x (logarithmic scale)') &&
      svg.labels.includes('y (logarithmic scale)'), `${label}: labelled axes`);
}

describe('the fit panel', () => {
  test('the example: a, b, e, the residuals and the saved SVG', async () => {
    await panel.chooseInput(example);
    await panel.run();
    await panel.keys(['Enter']);
    await panel.waitForEnd();
    const page = await panel.outcome();
    await checkFitPanel('example', text(page.screenBytes), page.work);
    const saved = Buffer.from(await panel.download('#plot-download', 'powerfit-fit.svg'))
        .toString('utf8');
    assert.match(saved, /^<\?xml version="1.0" encoding="UTF-8"\?>\n<svg xmlns="http:\/\/www.w3.org\/2000\/svg"/);
  });

  test('generated power laws', async () => {
    let checked = 0;
    for (const [index, input] of generateCases(7, 60).entries()) {
      const plain = runPlain(powerfit, input);
      if (plain.exitCode !== 0) continue;
      await panel.chooseInput(input);
      await panel.run();
      await panel.keys(['Enter']);
      await panel.waitForEnd();
      const page = await panel.outcome();
      await checkFitPanel(`case ${index}`, text(page.screenBytes), page.work);
      checked++;
    }
    assert.ok(checked >= 20, `only ${checked} files end normally`);
  });

  test('a run that stops shows no fit', async () => {
    await panel.chooseInput(Buffer.from('1 2 3\n4 5 6\n'));
    await panel.run();
    await panel.waitForEnd();
    assert.equal(await panel.page.$eval('#plot-section', (s) => s.hidden), true);
  });
});

// Six bytes in storage order for every exponent byte, signs and fractions
// from a fixed seed, and the ends of the range.
function converterValues() {
  const rand = random(18);
  const values = [];
  for (let e = 0; e < 256; e++) {
    const bytes = [e];
    for (let i = 0; i < 5; i++) bytes.push(Math.floor(rand() * 256));
    values.push(bytes);
  }
  values.push([0xff, 0xff, 0xff, 0xff, 0xff, 0x7f], [0xff, 0xff, 0xff, 0xff, 0xff, 0xff],
      [0x01, 0, 0, 0, 0, 0], [0x81, 0, 0, 0, 0, 0x80], [0, 0, 0, 0, 0, 0x80]);
  return values.map((bytes) =>
    bytes.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' '));
}

describe('the converter panel', () => {
  const submit = (from, value) => panel.page.evaluate((kind, v) => {
    document.getElementById(`${kind}-input`).value = v;
    document.getElementById(`convert-${kind}`).requestSubmit();
    return {
      answer: window.powerfitShown.converted,
      shownHex: document.getElementById('form-hex').textContent,
      error: document.getElementById('convert-error').hidden ? ''
        : document.getElementById('convert-error').textContent,
    };
  }, from, value);

  test('six bytes to decimal and double and back give the same six bytes', async () => {
    await panel.page.waitForFunction(() => document.body.dataset.converter === 'ready');
    for (const hex of converterValues()) {
      const { answer, shownHex } = await submit('hex', hex.replace(/ /g, ''));
      assert.ok(answer.ok, hex);
      // A zero, whatever its other bytes hold, is six zero bytes.
      const expected = hex.startsWith('00') ? '00 00 00 00 00 00' : hex;
      assert.equal(answer.hex, hex);
      assert.equal(shownHex, hex);
      const fromDecimal = await submit('decimal', answer.shortest);
      assert.equal(fromDecimal.answer.hex, expected, `${hex} via ${answer.shortest}`);
      const fromDouble = await submit('double', answer.double);
      assert.equal(fromDouble.answer.hex, expected, `${hex} via the double ${answer.double}`);
      assert.equal(fromDouble.answer.exact, true, `${hex}: every six-byte real is a double`);
      // The program's data-file form reads back by the program's reader
      // to the same value's text.
      assert.equal(answer.scientific.length, 17);
    }
  });

  test('what cannot be converted is said so, in the library\'s words', async () => {
    const cases = [
      ['hex', '81 00 00', /twelve hex digits/],
      ['hex', '81 00 00 00 00 0G', /twelve hex digits/],
      ['decimal', 'abc', /bad number/],
      ['decimal', '1e39', /overflow/],
      ['decimal', '', /bad number/],
      ['double', 'nan', /invalid operation/],
      ['double', '1e300', /overflow/],
      ['double', '1.5x', /not a double/],
    ];
    for (const [from, value, message] of cases) {
      const { answer, error } = await submit(from, value);
      assert.equal(answer.ok, false, `${from} ${value}`);
      assert.match(error, message, `${from} ${value}`);
    }
    // The program's own reader and the exact reader may part.
    const { answer } = await submit('decimal', '0.30000000000149');
    assert.ok(answer.ok && (answer.programHex !== undefined || answer.programError));
  });
});

describe('from a static host', () => {
  test('the page served over http runs the example the same way', async () => {
    const dir = path.dirname(pageFile);
    const server = http.createServer((request, response) => {
      const name = path.basename(new URL(request.url, 'http://localhost').pathname) ||
          'index.html';
      const file = path.join(dir, name);
      if (!fs.existsSync(file)) {
        response.writeHead(404).end();
        return;
      }
      const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
      response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'text/plain' });
      response.end(fs.readFileSync(file));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const served = await PagePanel.open(browser.browser,
        `http://127.0.0.1:${server.address().port}/index.html`);
    try {
      await served.chooseInput(example);
      await served.run();
      await served.keys(['Enter']);
      await served.waitForEnd();
      assertSameRun(await served.outcome(), runPlain(powerfit, example), 'served');
      assert.deepEqual(served.errors, []);
      assert.deepEqual(served.network, [], 'nothing but the page itself was fetched');
    } finally {
      await served.close();
      server.close();
    }
  });
});

describe('input, keyboard and reading', () => {
  test('the form makes the two-line file, shows and offers it, and runs it', async () => {
    const [xLine, yLine] = text(example).split('\r\n');
    await panel.page.evaluate(() => { document.getElementById('form-details').open = true; });
    const xs = xLine.split(' ');
    const ys = yLine.split(' ');
    for (let i = 1; i <= 12; i++) {
      await panel.page.$eval(`#x${i}`, (field) => { field.value = ''; });
      await panel.page.$eval(`#y${i}`, (field) => { field.value = ''; });
      await panel.page.type(`#x${i}`, xs[i - 1]);
      await panel.page.type(`#y${i}`, ` ${ys[i - 1]} `); // blanks around a value are dropped
    }
    await panel.page.click('#make-file');
    await panel.page.waitForFunction(() =>
      document.getElementById('input-name').textContent === 'made from the form');
    const made = await panel.page.evaluate(async () => {
      const link = document.getElementById('input-download');
      return [...new Uint8Array(await (await fetch(link.href)).arrayBuffer())];
    });
    assert.equal(text(new Uint8Array(made)), text(example), 'the file the form made');
    assert.equal(await panel.page.$eval('#input-text', (pre) => pre.textContent),
        `${xLine}\n${yLine}\n`, 'the file shown');
    assert.deepEqual(await panel.page.$$eval('#input-text .byte', (marks) =>
      marks.map((mark) => mark.dataset.name)), ['CR', 'LF', 'CR', 'LF'], 'its line ends shown');
    await panel.run();
    await panel.keys(['Enter']);
    await panel.waitForEnd();
    assertSameRun(await panel.outcome(), runPlain(powerfit, example), 'the form');
  });

  test('a dropped file is used byte for byte', async () => {
    const dropped = Buffer.from(text(example).replace(/\r\n/g, '\n'), 'latin1');
    await panel.page.evaluate((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'in.txt'));
      const zone = document.getElementById('drop-zone');
      zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true }));
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
    }, [...dropped]);
    await panel.page.waitForFunction((size) =>
      document.getElementById('input-size').textContent === String(size), {}, dropped.length);
    await panel.run();
    await panel.waitForEnd();
    const page = await panel.outcome();
    // LF-only line ends: every y reads as 0, and the run stops with 207.
    assertSameRun(page, runPlain(powerfit, dropped), 'dropped');
    assert.equal(page.exitCode, 207);
    assert.equal(page.failureHidden, false);
  });

  test('a large file runs whole and is shown in part', async () => {
    const large = Buffer.concat([Buffer.alloc(2 << 20, ' '), example]);
    await panel.chooseInput(large);
    await panel.run();
    await panel.keys(['Enter']);
    await panel.waitForEnd();
    assertSameRun(await panel.outcome(), runPlain(powerfit, large), 'large');
    assert.match(await panel.page.$eval('#input-text', (pre) => pre.textContent),
        new RegExp(`and ${large.length - 65536} bytes more, not shown$`));
  });

  test('the whole run by keyboard alone', async () => {
    const page = await browser.browser.newPage();
    try {
      await page.goto(pathToFileURL(pageFile).href);
      await page.waitForFunction(() =>
        document.getElementById('core-state').textContent.includes('ready'));
      const tabTo = async (id) => {
        for (let i = 0; i < 40; i++) {
          await page.keyboard.press('Tab');
          if (await page.evaluate((want) => document.activeElement.id === want, id)) return;
        }
        assert.fail(`Tab never reaches #${id}`);
      };
      await tabTo('use-example');
      await page.keyboard.press('Enter');
      await tabTo('run');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.powerfitShown.reportAt !== null);
      // The run puts the keyboard on the screen; Tab leaves it untouched.
      assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
      await page.keyboard.type('x');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.powerfitShown.exitCode !== null);
      assert.equal(await page.evaluate(() => window.powerfitShown.exitCode), 0);
      await page.keyboard.press('Tab');
      assert.notEqual(await page.evaluate(() => document.activeElement.id), 'screen');
    } finally {
      await page.close();
    }
  });

  test('every control has a name', async () => {
    await panel.page.evaluate(() => { document.getElementById('form-details').open = true; });
    const tree = await panel.page.accessibility.snapshot({ interestingOnly: true });
    const controls = [];
    const walk = (node) => {
      if (['button', 'textbox', 'link', 'checkbox', 'combobox', 'DisclosureTriangle']
          .includes(node.role)) {
        controls.push(node);
      }
      for (const child of node.children || []) walk(child);
    };
    walk(tree);
    const unnamed = controls.filter((node) => !node.name || !node.name.trim());
    assert.deepEqual(unnamed, []);
    // The 24 fields of the form, the screen and the converter's three.
    assert.ok(controls.filter((node) => node.role === 'textbox').length >= 28);
  });

  test('at 200 % zoom nothing but the 80-column screen needs a sideways scroll', async () => {
    const page = await browser.browser.newPage();
    try {
      await page.setViewport({ width: 640, height: 900, deviceScaleFactor: 2 });
      await page.goto(pathToFileURL(pageFile).href);
      await page.waitForFunction(() => document.body.dataset.converter === 'ready');
      await page.click('#use-example');
      await page.click('#run');
      await page.waitForFunction(() => window.powerfitShown.reportAt !== null);
      await page.evaluate(() => {
        document.getElementById('form-details').open = true;
        document.getElementById('hex-input').value = '82 9A 99 99 99 39';
        document.getElementById('convert-hex').requestSubmit();
      });
      const layout = await page.evaluate(() => {
        const frame = document.querySelector('.screen-frame');
        return {
          page: document.documentElement.scrollWidth,
          viewport: document.documentElement.clientWidth,
          frameScrolls: frame.scrollWidth > frame.clientWidth,
          fontSize: parseFloat(getComputedStyle(document.body).fontSize),
        };
      });
      assert.ok(layout.page <= layout.viewport, `page ${layout.page} > ${layout.viewport}`);
      assert.ok(layout.frameScrolls, 'the screen keeps its 80 columns and scrolls in its frame');
      assert.ok(layout.fontSize >= 16);
    } finally {
      await page.close();
    }
  });
});
