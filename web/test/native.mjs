// The native program, run the two ways a user runs it: without a terminal
// (the screen's bytes on standard error) and on a terminal inside tmux (the
// screen as the terminal shows it).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function scratchDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

function readIfThere(file) {
  return fs.existsSync(file) ? new Uint8Array(fs.readFileSync(file)) : null;
}

// One run without a controlling terminal, standard input holding typed.
export function runPlain(powerfit, input, typed = '\r') {
  const dir = scratchDir('powerfit-plain-');
  fs.writeFileSync(path.join(dir, 'IN.txt'), input);
  const result = spawnSync('setsid', ['-w', powerfit], {
    cwd: dir,
    input: Buffer.from(typed, 'latin1'),
    maxBuffer: 1 << 26,
  });
  const outcome = {
    exitCode: result.status,
    message: result.stdout.toString('latin1'),
    screenBytes: new Uint8Array(result.stderr),
    out: readIfThere(path.join(dir, 'OUT.txt')),
    work: readIfThere(path.join(dir, 'WORK.txt')),
  };
  fs.rmSync(dir, { recursive: true, force: true });
  return outcome;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A tmux server of its own with one 80 x 25 pane running the program from a
// wrapper shell that records the exit status and then stays, so the pane
// keeps what the program left on it.
export class TmuxRun {
  constructor(tmux, powerfit, input) {
    this.tmux = tmux;
    this.dir = scratchDir('powerfit-tmux-');
    this.socket = `powerfit-web-${process.pid}-${TmuxRun.count = (TmuxRun.count || 0) + 1}`;
    fs.writeFileSync(path.join(this.dir, 'IN.txt'), input);
    fs.writeFileSync(path.join(this.dir, 'run.sh'),
        `trap : INT\nexec 2> shell.err\n'${powerfit}' > stdout.txt\n` +
        'echo $? > status.tmp; mv status.tmp status\nsleep 3600\n');
    const started = this.run(['-f', '/dev/null', 'new-session', '-d', '-s', 'pane', '-x', '80',
      '-y', '25', '-c', this.dir, `sh ${path.join(this.dir, 'run.sh')}`, ';', 'set-option', '-g',
      'escape-time', '0']);
    if (started.status !== 0) throw new Error(`tmux did not start: ${started.stderr}`);
  }

  run(args) {
    return spawnSync(this.tmux, ['-u', '-L', this.socket, ...args], { cwd: this.dir });
  }

  // The rows as the pane shows them, trailing blanks dropped, and the cursor.
  screen() {
    const text = this.run(['capture-pane', '-p', '-t', 'pane']).stdout.toString('utf8');
    const rows = text.split('\n').slice(0, 25);
    while (rows.length < 25) rows.push('');
    const at = this.run(['display-message', '-p', '-t', 'pane', '#{cursor_y} #{cursor_x}'])
        .stdout.toString().trim().split(' ').map(Number);
    return { rows, cursor: at };
  }

  ended() {
    return fs.existsSync(path.join(this.dir, 'status'));
  }

  // Waits until the condition holds, at most 20 s.
  async waitFor(condition) {
    const limit = Date.now() + 20000;
    while (!condition()) {
      if (Date.now() > limit) throw new Error('tmux pane: timed out');
      await sleep(15);
    }
  }

  // Waits for the final input (the cursor at the start of the bottom row
  // below the report) or for the end.
  async waitForInputOrEnd() {
    await this.waitFor(() => {
      if (this.ended()) return true;
      const { rows, cursor } = this.screen();
      return cursor[0] === 24 && cursor[1] === 0 && rows[23].startsWith('e=');
    });
  }

  // tmux key names, one at a time; after Esc a pause, so that the next key
  // is not taken as Alt with that key.
  async keys(names) {
    for (const name of names) {
      if (name.literal !== undefined) this.run(['send-keys', '-t', 'pane', '-l', name.literal]);
      else this.run(['send-keys', '-t', 'pane', name]);
      await sleep(name === 'Escape' ? 120 : 5);
    }
  }

  async outcome() {
    await this.waitFor(() => this.ended());
    const screen = this.screen();
    return {
      exitCode: Number(fs.readFileSync(path.join(this.dir, 'status'), 'utf8').trim()),
      message: fs.readFileSync(path.join(this.dir, 'stdout.txt'), 'latin1'),
      rows: screen.rows,
      cursor: screen.cursor,
      out: readIfThere(path.join(this.dir, 'OUT.txt')),
      work: readIfThere(path.join(this.dir, 'WORK.txt')),
    };
  }

  close() {
    this.run(['kill-server']);
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}
