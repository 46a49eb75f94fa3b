// Generated measurement files: power laws written in every number form the
// reader takes, laid out over lines in the ways the reader allows, and the
// files that stop the run (LF-only line ends, a value that is not positive,
// a malformed number, a singular system, overflow, lines wider than the
// screen). A fixed seed gives the same files every time.

// A small fixed-seed generator (mulberry32).
export function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pick = (rand, items) => items[Math.floor(rand() * items.length)];

// One positive value as text, in one of the reader's forms.
function numberText(rand, value) {
  switch (Math.floor(rand() * 7)) {
    case 0: return value.toFixed(Math.floor(rand() * 4));
    case 1: return value.toExponential(Math.floor(rand() * 8)).toUpperCase();
    case 2: return value.toExponential(3).replace('e+', 'E');
    case 3: return `+${value.toPrecision(6)}`;
    case 4: return value < 1 ? value.toFixed(4).replace(/^0/, '') : `${Math.round(value)}.`;
    case 5: return value.toPrecision(12);
    default: return String(Math.round(value * 100) / 100);
  }
}

function powerLaw(rand) {
  const a = Math.exp((rand() - 0.5) * 8);
  const b = (rand() - 0.3) * 4;
  const start = Math.exp((rand() - 0.5) * 6);
  const step = 0.2 + rand() * 3;
  const xs = [];
  const ys = [];
  for (let i = 0; i < 12; i++) {
    const x = start + step * i;
    xs.push(x);
    ys.push(a * Math.pow(x, b) * (1 + (rand() - 0.5) * 0.2));
  }
  return { xs, ys };
}

// The values joined into lines by one of the layouts.
function layout(rand, xs, ys) {
  const blank = () => pick(rand, [' ', ' ', '  ', '\t', ' \t ']);
  const join = (items) => items.map((item, i) => (i ? blank() : '') + item).join('');
  switch (Math.floor(rand() * 6)) {
    case 0: // two lines, the usual layout
      return `${join(xs)}\r\n${join(ys)}\r\n`;
    case 1: // the x values over two lines, the y values on a third
      return `${join(xs.slice(0, 6))}\r\n${join(xs.slice(6))}\r\n${join(ys)}\r\n`;
    case 2: // a thirteenth number after the last x is skipped
      return `${join(xs)} 99\r\n${join(ys)}\r\n`;
    case 3: // one value a line, blank lines and leading blanks
      return `${xs.join('\r\n')}\r\n\r\n  ${ys.join('\r\n')}\r\n`;
    case 4: // no final line end, text after the last y
      return `${join(xs)}\r\n${join(ys)} end of file`;
    default: // an end-of-file byte after the last y
      return `${join(xs)}\r\n${join(ys)}\r\n\x1ajunk`;
  }
}

function good(rand) {
  const { xs, ys } = powerLaw(rand);
  return layout(rand, xs.map((x) => numberText(rand, x)), ys.map((y) => numberText(rand, y)));
}

// Files that stop the run, each kind with its own twist.
const failing = [
  // LF-only line ends: every y reads as 0.
  (rand) => good(rand).replace(/\r\n/g, '\n'),
  // A value that is not positive.
  (rand) => {
    const { xs, ys } = powerLaw(rand);
    const texts = [...xs, ...ys].map((v) => numberText(rand, v));
    texts[Math.floor(rand() * 24)] = pick(rand, ['0', '-1.5', '0.0', '-0', '-2E3']);
    return `${texts.slice(0, 12).join(' ')}\r\n${texts.slice(12).join(' ')}\r\n`;
  },
  // A malformed number.
  (rand) => {
    const { xs, ys } = powerLaw(rand);
    const texts = [...xs, ...ys].map((v) => numberText(rand, v));
    texts[Math.floor(rand() * 24)] = pick(rand, ['1.2.3', 'abc', '1E', '--5', '3x', '1,5', 'E5',
      '1e400', '9'.repeat(70)]);
    return `${texts.slice(0, 12).join(' ')}\r\n${texts.slice(12).join(' ')}\r\n`;
  },
  // All x equal: a singular system.
  (rand) => {
    const x = pick(rand, ['1', '2.5', '7', '1E3']);
    const { ys } = powerLaw(rand);
    return `${Array(12).fill(x).join(' ')}\r\n${ys.map((y) => numberText(rand, y)).join(' ')}\r\n`;
  },
  // Values so large that a sum, a product or the exponential overflows.
  (rand) => {
    const xs = [];
    const ys = [];
    for (let i = 0; i < 12; i++) {
      xs.push(`${1 + i}E${pick(rand, ['30', '35', '37'])}`);
      ys.push(`${2 + i}E${pick(rand, ['36', '37', '38'])}`);
    }
    return `${xs.join(' ')}\r\n${ys.join(' ')}\r\n`;
  },
  // Nothing, or nothing but blanks: every value reads as 0.
  (rand) => pick(rand, ['', '\r\n', ' \t \r\n\r\n', '\x1a1 2 3']),
];

// Good files whose values print wider than their fields, so report lines
// run past the 80th column and wrap.
function wide(rand) {
  const xs = [];
  const ys = [];
  for (let i = 0; i < 12; i++) {
    xs.push(`${(1 + i + rand()).toFixed(3)}E${Math.floor(26 + rand() * 11)}`);
    ys.push(`${(1 + rand() * 9).toFixed(4)}E${Math.floor(28 + rand() * 10)}`);
  }
  return `${xs.join(' ')}\r\n${ys.join(' ')}\r\n`;
}

// count files, about a third of them failing.
export function generateCases(seed, count) {
  const rand = random(seed);
  const cases = [];
  for (let i = 0; i < count; i++) {
    let textOf;
    const kind = rand();
    if (kind < 0.5) textOf = good;
    else if (kind < 0.6) textOf = wide;
    else textOf = failing[Math.floor(rand() * failing.length)];
    cases.push(Buffer.from(textOf(rand), 'latin1'));
  }
  return cases;
}
