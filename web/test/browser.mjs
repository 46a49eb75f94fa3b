// Debian's chromium, headless, driving the page as a user does: a file
// chosen, Run pressed, keys typed on the screen, files downloaded.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

import { scratchDir } from './native.mjs';

export async function openBrowser(executablePath) {
  const profile = scratchDir('powerfit-chromium-');
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath, args, headless: true });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

export class PagePanel {
  // pageUrl: the page's file, or an http URL.
  static async open(browser, pageUrl) {
    const page = await browser.newPage();
    const panel = new PagePanel(page);
    page.on('pageerror', (error) => panel.errors.push(String(error)));
    page.on('console', (message) => {
      if (message.type() === 'error') panel.errors.push(message.text());
    });
    // Nothing may leave the page: every request that is not the page's own
    // files or its in-memory data is recorded.
    const origin = pageUrl.startsWith('http') ? new URL(pageUrl).origin : null;
    page.on('request', (request) => {
      const url = request.url();
      if (/^(file|data|blob):/.test(url)) return;
      if (origin && url.startsWith(`${origin}/`)) return;
      panel.network.push(url);
    });
    const href = pageUrl.startsWith('http') ? pageUrl : pathToFileURL(pageUrl).href;
    await page.goto(href, { waitUntil: 'load' });
    await page.waitForFunction(() => !document.getElementById('run').disabled ||
        document.getElementById('core-state').textContent.includes('ready'));
    return panel;
  }

  constructor(page) {
    this.page = page;
    this.errors = [];
    this.network = [];
    this.inputDir = scratchDir('powerfit-page-input-');
  }

  // Chooses the bytes as IN.txt in the file input, as a user does.
  async chooseInput(bytes) {
    // A new directory each time, so the input sees a new file.
    const dir = path.join(this.inputDir, String(this.chosen = (this.chosen || 0) + 1));
    fs.mkdirSync(dir);
    const file = path.join(dir, 'IN.txt');
    fs.writeFileSync(file, bytes);
    await this.page.evaluate(() => { document.getElementById('input-size').textContent = ''; });
    const input = await this.page.$('#in-file');
    await input.uploadFile(file);
    await this.page.waitForFunction(
        (size) => document.getElementById('input-size').textContent === String(size),
        {}, bytes.length);
  }

  // Presses Run and waits for the final input or the end of the run.
  async run() {
    await this.page.evaluate(() => { window.powerfitShown.exitCode = null; });
    await this.page.click('#run');
    await this.page.waitForFunction(() => window.powerfitShown.reportAt !== null ||
        window.powerfitShown.exitCode !== null);
  }

  async waitForEnd() {
    await this.page.waitForFunction(() => window.powerfitShown.exitCode !== null);
  }

  // Keys as puppeteer names them ("a", "Enter", "Control+s"), text to type
  // ({ literal }), and characters outside puppeteer's keyboard layout
  // ({ unicode }), sent as the key events a keyboard that has them sends.
  async keys(names) {
    await this.page.focus('#screen');
    for (const name of names) {
      if (name.literal !== undefined) {
        await this.page.keyboard.type(name.literal);
      } else if (name.paste !== undefined) {
        await this.page.evaluate((pasted) => {
          const transfer = new DataTransfer();
          transfer.setData('text/plain', pasted);
          document.getElementById('screen').dispatchEvent(new ClipboardEvent('paste',
              { clipboardData: transfer, bubbles: true, cancelable: true }));
        }, name.paste);
      } else if (name.unicode !== undefined) {
        const client = await this.page.createCDPSession();
        await client.send('Input.dispatchKeyEvent',
            { type: 'keyDown', key: name.unicode, text: name.unicode });
        await client.send('Input.dispatchKeyEvent', { type: 'keyUp', key: name.unicode });
        await client.detach();
      } else if (name.includes('+')) {
        const [modifier, key] = name.split('+');
        await this.page.keyboard.down(modifier);
        await this.page.keyboard.press(key);
        await this.page.keyboard.up(modifier);
      } else {
        await this.page.keyboard.press(name);
      }
    }
  }

  // The screen as the page shows it: its 25 rows of text, trailing blanks
  // dropped as a terminal capture drops them, and the cursor.
  async screen() {
    return this.page.evaluate(() => {
      const rows = document.getElementById('screen').textContent.split('\n')
          .map((row) => row.replace(/ +$/, ''));
      return { rows, cursor: window.powerfitShown.cursor, full: window.powerfitShown.screen };
    });
  }

  // What the run gave: status, message, the screen's bytes, and the files
  // as the page's download links hand them out.
  async outcome() {
    const result = await this.page.evaluate(async () => {
      const shown = window.powerfitShown;
      const fileBytes = async (id) => {
        const link = document.querySelector(`#${id} .file-download`);
        if (link.hidden) return null;
        const buffer = await (await fetch(link.href)).arrayBuffer();
        return [...new Uint8Array(buffer)];
      };
      return {
        exitCode: shown.exitCode,
        message: shown.message,
        failureShown: document.getElementById('failure-message').textContent,
        failureHidden: document.getElementById('failure').hidden,
        explanation: document.getElementById('failure-explanation').textContent,
        screenBytes: shown.screenBytes,
        out: await fileBytes('out-file'),
        work: await fileBytes('work-file'),
      };
    });
    const bytes = (array) => (array === null ? null : new Uint8Array(array));
    return { ...result, screenBytes: bytes(result.screenBytes), out: bytes(result.out),
      work: bytes(result.work) };
  }

  // Clicks a download link and returns the bytes that reached the disk.
  async download(selector, name) {
    const dir = scratchDir('powerfit-download-');
    const client = await this.page.createCDPSession();
    await client.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
    await this.page.click(selector);
    const file = path.join(dir, name);
    const limit = Date.now() + 10000;
    while (!fs.existsSync(file)) {
      if (Date.now() > limit) throw new Error(`no download of ${name}`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
    const bytes = new Uint8Array(fs.readFileSync(file));
    fs.rmSync(dir, { recursive: true, force: true });
    return bytes;
  }

  async close() {
    await this.page.close();
    fs.rmSync(this.inputDir, { recursive: true, force: true });
  }
}
