// The page in a real browser against the native program: the same screen,
// the same files, the same status and message.
//   POWERFIT_BINARY  the native program
//   POWERFIT_PAGE    the built page's index.html
//   CHROMIUM, TMUX   the browser and tmux (Debian's paths by default)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { openBrowser, PagePanel } from './browser.mjs';
import { runPlain, TmuxRun } from './native.mjs';

const powerfit = process.env.POWERFIT_BINARY;
const pageFile = process.env.POWERFIT_PAGE;
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const tmux = process.env.TMUX_BINARY || '/usr/bin/tmux';
const example = fs.readFileSync(new URL('../../examples/IN.txt', import.meta.url));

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
      await panel.waitForEnd();
      const native = await pane.outcome();
      const page = await panel.outcome();
      const pageAtEnd = await panel.screen();
      assert.deepEqual(pageAtEnd.rows, native.rows, 'screen at the end');
      assert.deepEqual(pageAtEnd.cursor, native.cursor, 'cursor at the end');
      assertSameRun(page, native, 'example');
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
