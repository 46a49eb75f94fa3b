"""The library's C interface through Python ctypes, held against exact
rationals (fractions.Fraction) and against the independent model of the
old program's arithmetic and text forms (tests/reference/real6_model.py).

Usage: real6_ctypes_test.py PATH_TO_LIBREAL6_SO
"""

import ctypes
import random
import sys
from decimal import Decimal, getcontext
from fractions import Fraction
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "reference"))
import real6_model as model  # noqa: E402


class R6(ctypes.Structure):
    _fields_ = [("bytes", ctypes.c_uint8 * 6)]


OK, DIVISION_BY_ZERO, OVERFLOW, INVALID, BAD_NUMBER = range(5)
LARGEST = (2 - Fraction(1, 2**39)) * 2**126
SMALLEST = Fraction(1, 2**128)

lib = ctypes.CDLL(sys.argv[1])
P = ctypes.POINTER(R6)
for name, args, result in [
    ("real6_add", [P, P, P], ctypes.c_int),
    ("real6_subtract", [P, P, P], ctypes.c_int),
    ("real6_multiply", [P, P, P], ctypes.c_int),
    ("real6_divide", [P, P, P], ctypes.c_int),
    ("real6_sqrt", [P, P], ctypes.c_int),
    ("real6_ln", [P, P], ctypes.c_int),
    ("real6_exp", [P, P], ctypes.c_int),
    ("real6_to_double", [P], ctypes.c_double),
    ("real6_from_double", [ctypes.c_double, P], ctypes.c_int),
    ("real6_parse", [ctypes.c_char_p, ctypes.c_size_t, P], ctypes.c_int),
    ("real6_parse_exact", [ctypes.c_char_p, ctypes.c_size_t, P], ctypes.c_int),
    ("real6_format", [P, ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t],
     ctypes.c_size_t),
    ("real6_shortest", [P, ctypes.c_char_p, ctypes.c_size_t], ctypes.c_size_t),
    ("real6_version", [], ctypes.c_char_p),
]:
    getattr(lib, name).argtypes = args
    getattr(lib, name).restype = result

failures = 0


def check(ok, what):
    global failures
    if not ok:
        failures += 1
        if failures <= 20:
            print("FAIL:", what)


def r6(value):
    """A model value (int of the six bytes) as the C type."""
    r = R6()
    for i in range(6):
        r.bytes[i] = (value >> (8 * i)) & 0xFF
    return r


def val(r):
    return sum(b << (8 * i) for i, b in enumerate(r.bytes))


def exact(value):
    num, den = model.exact_value(value)
    return Fraction(num, den)


def nearest(q):
    """The status and Real6 nearest to the rational q, halves to the larger
    magnitude, zero below the smallest, overflow above the largest."""
    if q == 0:
        return OK, 0
    negative = q < 0
    a = abs(q)
    k = a.numerator.bit_length() - a.denominator.bit_length()
    if a < Fraction(2) ** k:
        k -= 1
    # 2^k <= a < 2^(k+1); m = a / 2^(k - 39), halves up.
    m = a / Fraction(2) ** (k - 39)
    m = int(m + Fraction(1, 2))
    if m == 2**40:
        m, k = 2**39, k + 1
    e = k + 129
    if e <= 0:
        return OK, 0
    if e > 255:
        return OVERFLOW, 0
    return OK, model.pack(e, 1 if negative else 0, m)


def text_of(q):
    """The exact decimal expansion of a dyadic rational."""
    getcontext().prec = 2000
    return format(Decimal(q.numerator) / Decimal(q.denominator), "f")


def call(name, *args):
    out = R6()
    status = getattr(lib, name)(*args, ctypes.byref(out))
    return status, val(out)


def generated(rng, e, negative):
    f = rng.getrandbits(39)
    if rng.random() < 0.2:
        f = rng.choice([0, 2**39 - 1, 1, 2**38])
    return model.pack(e, 1 if negative else 0, (1 << 39) | f)


check(lib.real6_version() == b"1.1.0", "version")
rng = random.Random(18)

# Every exponent byte: exact to double, back, and through the shortest text;
# the shortest text's exact value rounds to the same six bytes.
for e in range(1, 256):
    for negative in (False, True):
        for _ in range(20):
            x = generated(rng, e, negative)
            d = lib.real6_to_double(r6(x))
            check(Fraction(d) == exact(x), "to double %s" % model.to_hex(x))
            check(call("real6_from_double", d) == (OK, x), "from double %s" % model.to_hex(x))
            buf = ctypes.create_string_buffer(64)
            n = lib.real6_shortest(r6(x), buf, 64)
            text = buf.value.decode()
            check(n == len(text), "shortest length")
            check(nearest(Fraction(text)) == (OK, x), "shortest %s %s" % (model.to_hex(x), text))
            check(call("real6_parse_exact", text.encode(), len(text)) == (OK, x), "read back")

# Halfway points between neighbours: from a double and from exact decimal text.
for e in range(1, 256):
    for _ in range(4):
        x = generated(rng, e, rng.random() < 0.5)
        q = exact(x)
        step = Fraction(2) ** (e - 129 - 39)
        for half in (q + step / 2, q - step / 2 if (x >> 8) & model.FRAC_MASK else q - step / 4):
            for point in (half, half + step / 2**60, half - step / 2**60):
                check(call("real6_from_double", float(point)) == nearest(Fraction(float(point))),
                      "from double at %r" % float(point))
                text = text_of(point)
                check(call("real6_parse_exact", text.encode(), len(text)) == nearest(point),
                      "exact reader at %s" % text)

# Random decimal texts through the exact reader.
for _ in range(3000):
    digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 30)))
    text = "%s%se%d" % (rng.choice(["", "-"]), digits, rng.randint(-75, 40))
    check(call("real6_parse_exact", text.encode(), len(text)) == nearest(Fraction(text)),
          "exact reader on %s" % text)

# The old program's reader and writer and its arithmetic, against the model.
for _ in range(3000):
    text = "%s%s.%se%d" % (rng.choice(["", "-", "+"]),
                           "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 14))),
                           "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 6))),
                           rng.randint(-50, 45))
    try:
        want = (OK, model.parse_real(text.encode()))
    except model.ParseFail:
        want = (BAD_NUMBER, 0)
    check(call("real6_parse", text.encode(), len(text)) == want, "program reader on %s" % text)

for _ in range(3000):
    x = generated(rng, rng.randint(1, 255), rng.random() < 0.5)
    y = generated(rng, rng.randint(1, 255), rng.random() < 0.5)
    width, decimals = rng.randint(0, 30), rng.choice([-1, 0, 1, 2, 3, 7, 12])
    buf = ctypes.create_string_buffer(128)
    n = lib.real6_format(r6(x), width, decimals, buf, 128)
    check(buf.value.decode() == model.write_real(x, width, decimals) and n == len(buf.value),
          "writer %s %d %d" % (model.to_hex(x), width, decimals))
    for name, fn in [("real6_add", model.add_core), ("real6_subtract", model.sub_core),
                     ("real6_multiply", model.mul_core), ("real6_divide", model.div_core)]:
        value, overflow = fn(x, y)
        check(call(name, r6(x), r6(y)) == ((OVERFLOW, 0) if overflow else (OK, value)),
              "%s %s %s" % (name, model.to_hex(x), model.to_hex(y)))

# The standard functions: the old program's digits, and its stops as statuses.
STATUS_OF_STOP = {205: OVERFLOW, 207: INVALID}
edges = [model.from_hex(h) for h in ("87E2C7330F30", "87E3C7330F30", "87E2C7330FB0",
                                      "87E3C7330FB0", "810000000000", "FFFFFFFFFFFF")]
for i in range(2000 + len(edges)):
    e = rng.choice([rng.randint(1, 255), rng.randint(120, 136), 0x87])
    x = edges[i - 2000] if i >= 2000 else generated(rng, e, rng.random() < 0.5)
    for name, fn in [("real6_sqrt", model.real_sqrt), ("real6_ln", model.real_ln),
                     ("real6_exp", model.real_exp)]:
        try:
            want = (OK, fn(x))
        except model.Stop as stop:
            want = (STATUS_OF_STOP[stop.code], 0)
        check(call(name, r6(x)) == want, "%s %s" % (name, model.to_hex(x)))

if failures:
    print("%d check(s) failed" % failures)
    sys.exit(1)
print("all ctypes checks passed")
