"""Generates random cases and holds the built real6-eval and powerfit against
the reference model, byte for byte; prints every disagreement with its
inputs and ends with a count of the cases that agreed and that did not.

  crosscheck.py --seed 1 --cases 20000 --eval PATH --powerfit PATH
"""

import argparse
import collections
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # leave no cache beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import real6_model as m  # noqa: E402

# ---------------------------------------------------------------------------
# Operands


def random_fraction(rng):
    pick = rng.random()
    if pick < 0.55:
        return rng.getrandbits(39)
    if pick < 0.65:
        return 0
    if pick < 0.75:
        return m.FRAC_MASK
    if pick < 0.85:
        return 1 << rng.randrange(39)
    if pick < 0.92:
        # a few top bits, the rest zero: short decimal values
        keep = rng.randrange(1, 12)
        return rng.getrandbits(keep) << (39 - keep)
    return m.FRAC_MASK ^ (1 << rng.randrange(39))


EDGE_EXPONENTS = [1, 2, 3, 40, 41, 42, 126, 127, 128, 129, 130, 131, 132, 213, 214, 253, 254, 255]


def random_exponent(rng):
    pick = rng.random()
    if pick < 0.35:
        return rng.randrange(1, 256)
    if pick < 0.55:
        return rng.choice(EDGE_EXPONENTS)
    return max(1, min(255, int(rng.gauss(129, 12))))


def random_real(rng, zero_chance=0.04, odd_zero_chance=0.01, sign=None):
    """Any real, spread over all exponents and both signs."""
    if rng.random() < zero_chance:
        return m.ZERO
    s = rng.getrandbits(1) if sign is None else sign
    if rng.random() < odd_zero_chance:
        # a zero exponent byte with other bytes set
        return m.pack(0, s, rng.getrandbits(39))
    return m.pack(random_exponent(rng), s, m.HIDDEN | random_fraction(rng))


def partner(rng, x):
    """A second operand near x: close exponents, equal or near magnitudes."""
    if m.is_zero(x) or rng.random() < 0.2:
        return random_real(rng)
    d = rng.choice([0, 0, 0, 1, 1, 2, 8, 39, 40, 41, 42, rng.randrange(0, 48)])
    e = m.expo(x) + rng.choice([-d, d])
    if not 1 <= e <= 255:
        e = m.expo(x)
    frac = (m.signif(x) & m.FRAC_MASK)
    pick = rng.random()
    if pick < 0.3:
        frac = (frac + rng.randrange(-3, 4)) & m.FRAC_MASK
    elif pick < 0.6:
        frac = random_fraction(rng)
    return m.pack(e, rng.getrandbits(1), m.HIDDEN | frac)


def real_near(rng, value_text):
    """A real at or a few units off a decimal value."""
    x = m.parse_real(value_text.encode())
    if m.is_zero(x):
        return x
    frac = ((m.signif(x) & m.FRAC_MASK) + rng.randrange(-2, 3)) & m.FRAC_MASK
    return m.pack(m.expo(x), m.sign(x), m.HIDDEN | frac)


# ---------------------------------------------------------------------------
# Tokens


def digits(rng, lo, hi):
    return "".join(rng.choice("0123456789") for _ in range(rng.randint(lo, hi)))


EDGE_TOKENS = [
    ".", "-.", "+.", "1e", "1E+", "1e-", "$A", "1E$A", "1e-$1", "1e$", "1e$G", "0x1A", "1.5e3",
    ".5", "5.", "1.e2", ".e2", "e5", "E5", "+", "-", "--5", "+-5", "1,5", "1.5x", "1..5", "1.5.",
    "$10", "1e39", "1e63", "1e64", "9e38", "1.8e38", "1.7e38", "1.70141183460e38",
    "1.70141183461e38",
    "0e39", "0e50", "0.1e39", "1e-39", "1e-63", "1e-64", "1e-74", "1e+38", "1e+038", "1E-0",
    "." + "0" * 10 + "1E-63", "." + "0" * 11 + "1E-63", "1" + "0" * 38, "1" + "0" * 39,
    "0." + "1" * 41, "0." + "1" * 38, "2.9387358770557e-39", "2.93873587705e-39", "1.4e-39",
    "1.5e-39", "5.877e-39", "1e$3F", "1e-$3F", "1e$40", "1e$FFFFFFFF", "1e-$FFFFFFFF",
    "1e$FFFFFFC1", "1e$FFFFFFC0", "1e2147483647", "1e-2147483648", "1e2147483648", "-0", "-0.0",
    "+0e0", "0.0000000000000000000000000000000000000001", "123456789012345678901234567890",
    "9.99999999999", "99.95", "12345.5", "1234567.5", "\x7f1", "1\x7f", "\xff", "1e+-1",
]

INT_EDGE_TOKENS = [
    "12", "+12", "-12", "$FF", "$ff", "-$10", "$FFFFFFFF", "-$FFFFFFFF", "$80000000", "-$80000000",
    "2147483647", "-2147483648", "2147483648", "-2147483649", "4294967295", "9999999999",
    "$100000000", "$0000000000FF", "12x", "x", "1.5", "-", "$", "+", "-$", "$-1", "0", "-0",
    "00012", "70000", "$7FFFFFFF", "$G", "1e2", "0x1A",
]


def random_real_token(rng):
    pick = rng.random()
    if pick < 0.2:
        return rng.choice(EDGE_TOKENS)
    if pick < 0.25:
        # long digit strings, some past the 64-byte limit
        return rng.choice(["", "-", "0."]) + digits(rng, 30, 80)
    if pick < 0.3:
        # leading zeros that keep the value small, so the cut at 64 bytes shows
        tail = rng.choice(["5", "12", ".5", "1e2", "7.25", "-3"])
        return rng.choice(["", "+", "-"]) + "0" * rng.randint(55, 66) + tail
    parts = []
    if rng.random() < 0.3:
        parts.append(rng.choice("+-"))
    shape = rng.random()
    if shape < 0.6:
        parts.append(digits(rng, 1, 14))
        if rng.random() < 0.6:
            parts.append("." + digits(rng, 0, 14))
    elif shape < 0.85:
        parts.append("." + digits(rng, 0, 14))
    else:
        parts.append("0" * rng.randint(1, 30) + digits(rng, 1, 12))
    if rng.random() < 0.5:
        e = rng.choice("Ee")
        if rng.random() < 0.8:
            e += rng.choice(["", "+", "-"]) + str(rng.randint(0, rng.choice([9, 70])))
        else:
            e += rng.choice(["", "-", "+"]) + "$" + "%X" % rng.randint(0, 80)
        parts.append(e)
    if rng.random() < 0.05:
        parts.insert(rng.randrange(len(parts) + 1), rng.choice(["x", ",", "+", ".", "e", "$"]))
    return "".join(parts)


def random_int_token(rng):
    pick = rng.random()
    if pick < 0.3:
        return rng.choice(INT_EDGE_TOKENS)
    sign = rng.choice(["", "", "+", "-"])
    if rng.random() < 0.3:
        hex_digits = (rng.choice("0123456789ABCDEFabcdef") for _ in range(rng.randint(1, 10)))
        return sign + "$" + "".join(hex_digits)
    if rng.random() < 0.1:
        return sign + digits(rng, 25, 40)
    if rng.random() < 0.05:
        # leading zeros around the 32-byte limit
        return sign + "0" * rng.randint(26, 34) + digits(rng, 1, 4)
    return sign + digits(rng, 1, 11)


BLANKS = [b" ", b"\t", b"\r", b"\n", b"\r\n", b"\x00", b"\x01", b"\x1f", b"\x0c"]


def random_read_bytes(rng, token_maker):
    """Bytes for a read item: blanks, a token, odd bytes, 0x1A."""
    out = b""
    for _ in range(rng.randint(0, 3)):
        out += rng.choice(BLANKS)
    if rng.random() < 0.05:
        out += b"\x1a"
    out += token_maker(rng).encode("latin-1")
    if rng.random() < 0.1:
        out += bytes([rng.choice([0x7F, 0x80, 0xFF, 0x21, 0x2C])])
    if rng.random() < 0.4:
        out += rng.choice(BLANKS) + token_maker(rng).encode("latin-1")
    if rng.random() < 0.05:
        out = b"\x1a" + out
    if rng.random() < 0.1:
        out = b" " * rng.randrange(100, 140) + out  # a token across the 128-byte seam
    if rng.random() < 0.03:
        out = b""
    return out


# ---------------------------------------------------------------------------
# Eval cases: (command line, expected answer)


def answer(fn):
    try:
        return fn()
    except m.Stop as stop:
        return "stop %d" % stop.code


def core_answer(result):
    value, overflow = result
    return "overflow" if overflow else m.to_hex(value)


def read_answer(data, integer):
    def run():
        f = m.Reader(data)
        return str(f.read_integer()) if integer else m.to_hex(f.read_real())

    return answer(run)


CMP_WORDS = {-1: "less", 0: "equal", 1: "greater"}


def arith_case(rng):
    op = rng.choice(["add", "sub", "mul", "sqr", "div", "cmp", "neg", "fromint",
                     "addc", "subc", "mulc", "divc"])
    x = random_real(rng)
    y = partner(rng, x) if op in ("add", "sub", "addc", "subc", "cmp") else random_real(rng)
    if op == "cmp" and rng.random() < 0.15:
        # zeros whose other bytes are set, with either sign bit
        x = m.pack(0, rng.getrandbits(1), rng.getrandbits(39))
        y = m.pack(0, rng.getrandbits(1), rng.getrandbits(39)) if rng.random() < 0.7 else y
    h = m.to_hex
    if op == "fromint":
        n = rng.choice([rng.randint(-(1 << 31), (1 << 31) - 1), rng.randint(-300, 300),
                        rng.choice([0, 1, -1, (1 << 31) - 1, -(1 << 31), 1 << 30])])
        return "fromint %d" % n, h(m.from_int(n))
    if op == "sqr":
        return "sqr " + h(x), answer(lambda: h(m.sqr(x)))
    if op == "neg":
        return "neg " + h(x), h(m.negate(x))
    if op == "divc" and m.is_zero(y):
        y = m.ONE
    line = "%s %s %s" % (op, h(x), h(y))
    expected = {
        "add": lambda: answer(lambda: h(m.add(x, y))),
        "sub": lambda: answer(lambda: h(m.sub(x, y))),
        "mul": lambda: answer(lambda: h(m.mul(x, y))),
        "div": lambda: answer(lambda: h(m.div(x, y))),
        "cmp": lambda: CMP_WORDS[m.compare(x, y)],
        "addc": lambda: core_answer(m.add_core(x, y)),
        "subc": lambda: core_answer(m.sub_core(x, y)),
        "mulc": lambda: core_answer(m.mul_core(x, y)),
        "divc": lambda: core_answer(m.div_core(x, y)),
    }[op]()
    return line, expected


def exp_half_argument(rng):
    """An argument whose doubled quotient by ln 2 is exactly j + 1/2, if one
    is found near (j + 1/2) ln 2 / 2: the rounding of n is then visible."""
    j = rng.randrange(0, 256)
    target = m.nearest_real((2 * j + 1) * m.exact_value(m.LN2)[0], 4 * m.exact_value(m.LN2)[1])
    for delta in range(-4, 5):
        x = m.pack(m.expo(target), 0, m.signif(target) + delta)
        q = m.div_core(x, m.LN2)[0]
        num, den = m.exact_value(q)
        if (4 * num) % den == 0 and (4 * num // den) % 2 == 1:
            return x | (rng.getrandbits(1) << 47)
    return target


def func_case(rng):
    op = rng.choice(["sqrt", "ln", "exp"])
    pick = rng.random()
    if op == "exp" and pick < 0.1:
        x = exp_half_argument(rng)
    elif op == "exp" and pick < 0.6:
        # arguments that do not all overflow, and the edge of the range
        if rng.random() < 0.15:
            x = m.from_hex(rng.choice(["87E2C7330F30", "87E3C7330F30", "87E1C7330F30"]))
            x |= rng.getrandbits(1) << 47
        else:
            x = m.pack(rng.randrange(60, 136), rng.getrandbits(1), m.HIDDEN | random_fraction(rng))
    elif op == "ln" and pick < 0.3:
        # near 1, where the two terms cancel
        small = random_fraction(rng) >> rng.randrange(0, 39)
        if rng.random() < 0.5:
            x = m.pack(129, 0, m.HIDDEN | small)  # just above 1
        else:
            x = m.pack(128, 0, m.HIDDEN | (m.FRAC_MASK ^ small))  # just below 1
    else:
        x = random_real(rng, sign=0 if rng.random() < 0.8 else None)
    fn = {"sqrt": m.real_sqrt, "ln": m.real_ln, "exp": m.real_exp}[op]
    return "%s %s" % (op, m.to_hex(x)), answer(lambda: m.to_hex(fn(x)))


DECIMAL_VALUES = [
    "0.5", "1.5", "2.5", "0.05", "0.005", "0.0005", "99.95", "99.96", "999.5", "9.5", "123456.5",
    "12345.5", "1234567.5", "9.99999999999", "0.000999999", "1e10", "1e15", "-0.0004", "-0.4",
    "3.25", "1.23456789012e14", "1.7e38", "3e-39", "2.5e-5",
]


def fmt_case(rng):
    pick = rng.random()
    if pick < 0.3:
        x = real_near(rng, rng.choice(DECIMAL_VALUES))
        if rng.random() < 0.3:
            x = m.negate(x)
    elif pick < 0.5:
        # short decimal values, where the twelve digits end in 9s or 0s
        text = digits(rng, 1, 6) + "." + digits(rng, 0, 5) + "e" + str(rng.randint(-20, 20))
        x = m.parse_real(text.encode())
        if rng.random() < 0.3:
            x = m.negate(x)
    else:
        x = random_real(rng)
    width = rng.randint(-3, 30)
    decimals = rng.randint(-3, 15)
    if rng.random() < 0.01:
        # the ends of the 16-bit range
        width = rng.choice([-32768, -100, 52, 53, 100, 32767, width])
        decimals = rng.choice([-32768, -100, 16, 100, 32767, decimals])
    text = m.write_real(x, width, decimals)
    return "fmt %s %d %d" % (m.to_hex(x), width, decimals), '"%s"' % text


def is_word(text):
    return text and all(0x21 <= ord(c) <= 0x7E for c in text)


def text_case(rng):
    op = rng.choice(["parse", "parse", "readx", "parseint", "readintx"])
    if op in ("parse", "parseint"):
        integer = op == "parseint"
        tok = random_int_token(rng) if integer else random_real_token(rng)
        data = tok.encode("latin-1")
        # a token that is no plain word goes through the byte form instead
        if is_word(tok):
            return "%s %s" % (op, tok), read_answer(data, integer)
    else:
        integer = op == "readintx"
        data = random_read_bytes(rng, random_int_token if integer else random_real_token)
    line = "%s %s" % ("readintx" if integer else "readx", data.hex().upper() or "-")
    return line, read_answer(data, integer)


# ---------------------------------------------------------------------------
# Systems for the solver


def coefficient_text(rng):
    pick = rng.random()
    if pick < 0.25:
        return str(rng.randint(-9, 9))
    if pick < 0.35:
        return "0"
    if pick < 0.7:
        return m.write_real(random_real(rng, zero_chance=0.05, odd_zero_chance=0), 17, -1).strip()
    if pick < 0.9:
        return "%s%d.%de%d" % (rng.choice(["", "-"]), rng.randint(0, 99), rng.randint(0, 999),
                              rng.randint(-10, 10))
    if pick < 0.97:
        return m.write_real(m.from_int(rng.randint(-99, 99)), 0, rng.randint(0, 3))
    return random_real_token(rng)


def random_system(rng):
    n = rng.choice([0, 1, 2, 2, 2, 3, 3, 4, 4, -1])
    count_text = rng.choice([str(n)] * 8 + ["$%X" % n if n >= 0 else "-$1", "%d" % (n + 65536),
                                            "+%d" % n if n >= 0 else "%d" % (n - 65536)])
    if rng.random() < 0.03:
        count_text = rng.choice(["2x", "", "x", "5", "65540", "2.0"])
    rows = []
    size = max(n, 0)
    matrix = [[coefficient_text(rng) for _ in range(size + 1)] for _ in range(size)]
    if size >= 2 and rng.random() < 0.3:
        # singular or zero-pivot shapes
        shape = rng.random()
        if shape < 0.4:
            matrix[0][0] = "0"
        elif shape < 0.6:
            for row in matrix:
                row[0] = "0"
        elif shape < 0.8:
            matrix[1] = list(matrix[0])
        else:
            r = rng.randrange(size)
            matrix[r] = ["0"] * size + [matrix[r][size]]
    for row in matrix:
        if rng.random() < 0.1:
            row.append(coefficient_text(rng))  # an extra number, skipped with its line
        sep = rng.choice([" ", " ", "  ", "\t", " \r\n "])
        rows.append(sep.join(row))
    ends = [rng.choice(["\r\n"] * 6 + ["\r", "\n", "\r\n\r\n", " \r\n"]) for _ in range(size + 1)]
    text = count_text + (" rest" if rng.random() < 0.05 else "") + ends[0]
    if rows and rng.random() < 0.15:
        # the first row's line end right at the end of the first 128-byte load
        text += " " * max(0, 127 + rng.choice([-1, 0, 0, 1]) - len(text) - len(rows[0]))
    elif rng.random() < 0.3:
        text += " " * rng.randrange(0, 130)  # moves the later bytes over the load seams
    for i, row in enumerate(rows):
        text += row + (ends[i + 1] if i + 1 < len(rows) or rng.random() < 0.7 else "")
    data = text.encode("latin-1")
    if rng.random() < 0.03:
        cut = rng.randrange(len(data) + 1)
        data = data[:cut] + b"\x1a" + data[cut:]
    return data


def solve_case(rng):
    data = random_system(rng)
    line = "solve " + (data.hex().upper() or "-")
    try:
        work = m.solve_system_file(data)
    except m.Stop as stop:
        return line, "stop %d" % stop.code
    except m.SystemTooLarge:
        return line, None  # left to the implementation: not compared
    return line, work.hex().upper() or "-"


# ---------------------------------------------------------------------------
# Whole runs


def number_text(rng, v):
    """A positive measurement in one of several spellings."""
    pick = rng.random()
    if pick < 0.4 and 0.1 <= v < 1e15:
        return "%.*f" % (rng.randint(1, 4), v)
    if pick < 0.7:
        return "%.*e" % (rng.randint(0, 11), v)
    return "%.*g" % (rng.randint(1, 14), v)


def random_in_txt(rng):
    kind = rng.random()
    xs, ys = [], []
    if kind < 0.6:
        a = 10 ** rng.uniform(-3, 4)
        b = rng.uniform(-3, 3)
        x0 = 10 ** rng.uniform(-3, 3)
        for i in range(12):
            x = x0 * (1 + i * rng.uniform(0.05, 1.5))
            y = a * x ** b * (1 + rng.gauss(0, 0.05))
            xs.append(number_text(rng, x))
            ys.append(number_text(rng, abs(y) if 1e-30 < abs(y) < 1e30 else 1.0))
    elif kind < 0.7:
        # fits whose later stages overflow: a tiny power, a huge factor, a
        # sum of squares past the range
        family = rng.randrange(3)
        for i in range(12):
            if family == 0:
                x = 10 ** rng.uniform(-37, 20)
                y = 1e10 * x ** rng.uniform(1.05, 1.2)
            elif family == 1:
                x = 10 ** rng.uniform(9, 13)
                y = 10 ** rng.uniform(37, 42) * x ** -3
            else:
                x = i + 1
                y = rng.choice([1e18, 8e18]) * rng.uniform(0.5, 1.5)
            xs.append(number_text(rng, x))
            ys.append(number_text(rng, y))
    elif kind < 0.85:
        # spread values, huge and tiny ones included
        for _ in range(12):
            xs.append(number_text(rng, 10 ** rng.uniform(-37, 37)))
            ys.append(number_text(rng, 10 ** rng.uniform(-37, 37)))
    else:
        xs = [str(rng.randint(1, 20)) for _ in range(12)]
        ys = [str(rng.randint(1, 500)) for _ in range(12)]
    # faults: zeros, negatives, bad tokens
    for values in (xs, ys):
        if rng.random() < 0.08:
            values[rng.randrange(12)] = rng.choice(["0", "-1", "-2.5", "0.0"])
        if rng.random() < 0.03:
            values[rng.randrange(12)] = rng.choice(["1,5", "x", "1e", "1e39", "--1"])
        if rng.random() < 0.05:
            values[rng.randrange(12)] = rng.choice(["1", "1.0", "1e0"])
    if rng.random() < 0.05:
        xs = ["1"] * 12
    if rng.random() < 0.04:
        # a token past 64 bytes is read as two numbers
        values = rng.choice([xs, ys])
        values[rng.randrange(12)] = "0" * rng.randint(60, 70) + rng.choice(["2", "3.5", "17"])
    layout = rng.random()
    if layout < 0.5:
        text = " ".join(xs) + "\r\n" + " ".join(ys) + "\r\n"
    elif layout < 0.6:
        text = " ".join(xs) + " 13\r\n" + " ".join(ys)
    elif layout < 0.7:
        text = "\r\n".join(xs) + "\r\n" + "\t".join(ys) + "\r"
    elif layout < 0.78:
        text = " ".join(xs[:6]) + "\r\n" + " ".join(xs[6:]) + "\r\n" + " ".join(ys) + "\r\n"
    elif layout < 0.84:
        text = " ".join(xs) + "\n" + " ".join(ys) + "\n"
    elif layout < 0.88:
        text = " ".join(xs + ys) + "\r\n"
    elif layout < 0.92:
        text = " ".join(xs) + "\r\n" + " ".join(ys[:rng.randrange(12)])
    elif layout < 0.96:
        cut = rng.randrange(12)
        text = " ".join(xs) + "\r\n" + " ".join(ys[:cut]) + "\x1a " + " ".join(ys[cut:])
    else:
        text = "  \t" + " ".join(xs) + "  \r\n\r\n" + "  ".join(ys) + "\r\n junk"
    return text.encode("latin-1")


ADDRESS = re.compile(rb"^Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$")


def expected_stdout(code):
    if code in (0, 255):
        return b""
    return b"Runtime error %03d at XXXX:XXXX.\r\n" % code


EARLIER = b"left by an earlier run\r\n"


def run_powerfit(binary, in_txt, earlier_files):
    with tempfile.TemporaryDirectory(prefix="crosscheck-") as scratch:
        files = {"IN.txt": in_txt}
        if earlier_files:
            files.update({"OUT.txt": EARLIER, "WORK.txt": EARLIER})
        for name, data in files.items():
            if data is not None:
                with open(os.path.join(scratch, name), "wb") as f:
                    f.write(data)
        with open(os.devnull, "rb") as null:
            proc = subprocess.run([binary], cwd=scratch, stdin=null, capture_output=True,
                                  start_new_session=True, timeout=60)

        def read(name):
            path = os.path.join(scratch, name)
            if not os.path.exists(path):
                return None
            with open(path, "rb") as f:
                return f.read()

        return proc.returncode, proc.stdout, proc.stderr, read("OUT.txt"), read("WORK.txt")


def compare_run(binary, case):
    """A list of (what, got, want) for one run, and the stop's place and
    address when it stopped."""
    in_txt, earlier_files = case
    want = m.run_program(in_txt)
    code, out, err, out_txt, work_txt = run_powerfit(binary, in_txt, earlier_files)
    masked = ADDRESS.sub(rb"Runtime error \1 at XXXX:XXXX.\r\n", out)
    left = EARLIER if earlier_files else None  # what a file not written holds
    diffs = []
    for what, got, expected in (
        ("exit code", code, want.exit_code),
        ("stdout", masked, expected_stdout(want.exit_code)),
        ("screen", err, want.screen),
        ("OUT.txt", out_txt, left if want.out_txt is None else want.out_txt),
        ("WORK.txt", work_txt, left if want.work_txt is None else want.work_txt),
    ):
        if got != expected:
            diffs.append((what, got, expected))
    address = out[-12:-3].decode("latin-1") if ADDRESS.match(out) else None
    return diffs, want.place, address


# The model's names of the places where a run stops, and the names of the
# program's table of failure places (packaging/diagnostics.tsv) they are.
MODEL_PLACES = {
    "driver: open IN.txt": ("fit", "OpenMeasurements"),
    "driver: read x": ("fit", "ReadX"),
    "driver: read y": ("fit", "ReadY"),
    "driver: ln x": ("fit", "LnX"),
    "driver: ln y": ("fit", "LnY"),
    "driver: exp of ln a": ("fit", "ExpLnA"),
    "driver: ln x times b": ("fit", "FittedValue"),
    "driver: exp of the power": ("fit", "FittedValue"),
    "driver: fitted value": ("fit", "FittedValue"),
    "driver: deviation": ("fit", "Deviation"),
    "driver: square": ("fit", "Deviation"),
    "driver: sum of squares": ("fit", "Deviation"),
    "solver: read count": ("solver", "ReadEquationCount"),
    "solver: read row": ("solver", "ReadCoefficient"),
    "solver: pivot division": ("solver", "DivideByPivot"),
    "solver: reduction product": ("solver", "ReduceRow"),
    "solver: reduction sum": ("solver", "ReduceRow"),
    "solver: substitution product": ("solver", "BackSubstitute"),
    "solver: substitution sum": ("solver", "BackSubstitute"),
}


def documented_addresses():
    """(module, name) -> address, from the table of failure places."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                        "diagnostics.tsv")
    with open(path, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f][1:]
    return {(row[0], row[2]): row[1] for row in rows}


def address_faults(seen):
    """Each place keeps one address, the one the table of failure places
    documents for it; driver and solver differ in module."""
    faults = []
    documented = documented_addresses()
    for place, addresses in sorted(seen.items()):
        expected = documented.get(MODEL_PLACES.get(place))
        if expected is None:
            faults.append("place %r is not mapped to a place of the table" % place)
        elif addresses != {expected}:
            faults.append("place %r printed %s, the table documents %s" %
                          (place, sorted(addresses), expected))
    for place, addresses in sorted(seen.items()):
        if len(addresses) > 1:
            faults.append("place %r has several addresses %s" % (place, sorted(addresses)))
    modules = collections.defaultdict(set)
    for place, addresses in seen.items():
        for address in addresses:
            modules[place.split(":")[0]].add(address.split(":")[0])
    shared = modules["driver"] & modules["solver"]
    if shared:
        faults.append("driver and solver stops share module parts %s" % sorted(shared))
    return faults


# ---------------------------------------------------------------------------
# Driver

KINDS = [("arith", arith_case, 40), ("func", func_case, 15), ("fmt", fmt_case, 20),
         ("text", text_case, 20), ("solve", solve_case, 5)]


def run_eval(binary, lines):
    data = "".join(line + "\n" for line in lines).encode("latin-1")
    proc = subprocess.run([binary], input=data, capture_output=True, timeout=600)
    answers = proc.stdout.decode("latin-1").split("\n")
    if answers and answers[-1] == "":
        answers.pop()
    return answers


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--cases", type=int, default=20000, help="eval cases")
    parser.add_argument("--runs", type=int, default=None, help="powerfit runs (default cases/50)")
    parser.add_argument("--eval", required=True)
    parser.add_argument("--powerfit", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--show", type=int, default=10, help="disagreements shown per kind")
    args = parser.parse_args()
    args.powerfit = os.path.abspath(args.powerfit)  # runs change directory
    rng = random.Random(args.seed)

    kinds, weights = [k[:2] for k in KINDS], [k[2] for k in KINDS]
    cases = []  # (kind, line, expected)
    for _ in range(args.cases):
        name, make = rng.choices(kinds, weights)[0]
        line, expected = make(rng)
        cases.append((name, line, expected))

    agreed = collections.Counter()
    disagreed = collections.Counter()
    skipped = collections.Counter()
    left_alone = collections.Counter()
    shown = collections.Counter()

    def report(kind, text):
        if shown[kind] < args.show:
            print(text)
        shown[kind] += 1

    answers = run_eval(args.eval, [line for _, line, _ in cases])
    if len(answers) != len(cases):
        print("real6-eval gave %d answers for %d lines" % (len(answers), len(cases)))
        return 1
    for (kind, line, expected), got in zip(cases, answers):
        if expected is None:
            skipped[kind] += 1
            left_alone[got if got.startswith("stop") or got.startswith("error") else "solved"] += 1
        elif got == expected:
            agreed[kind] += 1
        else:
            disagreed[kind] += 1
            report(kind, "DIFF %s: %s\n  program: %s\n  model:   %s" % (kind, line, got, expected))

    runs = args.cases // 50 if args.runs is None else args.runs
    inputs = [(random_in_txt(rng), rng.random() < 0.3) for _ in range(runs)]
    if runs:
        inputs[0] = (None, False)  # one run without IN.txt
    seen = collections.defaultdict(set)  # place of a stop -> addresses
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = pool.map(lambda case: compare_run(args.powerfit, case), inputs)
        for (in_txt, earlier_files), (diffs, place, address) in zip(inputs, results):
            if place and address:
                seen[place].add(address)
            if not diffs:
                agreed["run"] += 1
                continue
            disagreed["run"] += 1
            text = "DIFF run: IN.txt %r%s" % (in_txt, " (earlier files)" if earlier_files else "")
            for what, got, want in diffs:
                text += "\n  %s\n    program: %r\n    model:   %r" % (what, got, want)
            report("run", text)
    for fault in address_faults(seen):
        disagreed["address"] += 1
        print("ADDRESS " + fault)

    for place, addresses in sorted(seen.items()):
        print("stop place %-32s at %s" % (place, " ".join(sorted(addresses))))
    for kind in [k for k, _ in kinds] + ["run", "address"]:
        print("%-6s %7d agreed %5d disagreed %5d not compared" %
              (kind, agreed[kind], disagreed[kind], skipped[kind]))
    if left_alone:
        print("systems of more than four equations, not compared: %s" % dict(left_alone))
    total_bad = sum(disagreed.values())
    print("crosscheck: %d passed, %d failed" % (sum(agreed.values()), total_bad))
    return 1 if total_bad else 0


if __name__ == "__main__":
    sys.exit(main())
