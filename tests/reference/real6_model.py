"""Exact model of the six-byte real, its text forms, standard functions,
the linear solver and a whole run of powerfit, in plain integers.

It is written from the algorithm descriptions alone and shares no code with
the C++ sources, so that the two can be held against each other.

A real is an int holding the six bytes in storage order in its low 48 bits:
byte 0 (the exponent byte) in bits 0-7, the sign in bit 47.
"""

# ---------------------------------------------------------------------------
# Format

FRAC_BITS = 39
FRAC_MASK = (1 << FRAC_BITS) - 1
HIDDEN = 1 << FRAC_BITS  # the implicit leading 1 of the 40-bit significand
SIGN = 1 << 47
W_TOP = 1 << 47  # a normalised working value has this bit set
W_LIMIT = 1 << 48
HALF_GUARD = 128

ZERO = 0


class Stop(Exception):
    """A run-time error stop with its code and, once known, the module and
    the call that failed."""

    def __init__(self, code):
        super().__init__(code)
        self.code = code
        self.place = None


def at(place, fn, *args):
    """fn(*args), naming the place of a stop that it raises."""
    try:
        return fn(*args)
    except Stop as stop:
        if stop.place is None:
            stop.place = place
        raise


def expo(x):
    return x & 0xFF


def sign(x):
    return (x >> 47) & 1


def signif(x):
    return HIDDEN | ((x >> 8) & FRAC_MASK)


def pack(e, s, m):
    """Exponent byte, sign bit and 40-bit significand (leading 1 dropped)."""
    return e | ((m & FRAC_MASK) << 8) | (s << 47)


def with_expo(x, e):
    return (x & ~0xFF) | e


def is_zero(x):
    return expo(x) == 0


def from_bytes(b):
    return sum(v << (8 * i) for i, v in enumerate(b))


def to_hex(x):
    return "".join("%02X" % ((x >> (8 * i)) & 0xFF) for i in range(6))


def from_hex(text):
    return from_bytes(bytes.fromhex(text))


ONE = from_hex("810000000000")
MINUS_ONE = from_hex("810000000080")
TWELVE = from_hex("840000000040")


def round_working(e, w):
    """Rounding step: half a unit up on the guard byte, then drop it."""
    w += HALF_GUARD
    if w >= W_LIMIT:
        w = W_TOP
        e += 1
    return e, w >> 8


# ---------------------------------------------------------------------------
# Core arithmetic: each returns (value, overflow)


def add_core(x, y):
    if is_zero(y):
        return x, False
    if is_zero(x):
        return y, False
    big, small = (x, y) if expo(x) >= expo(y) else (y, x)
    d = expo(big) - expo(small)
    if d >= 41:
        return big, False
    wl = signif(big) << 8
    ws = (signif(small) << 8) >> d  # bits below the guard byte are lost
    e = expo(big)
    if sign(big) == sign(small):
        s = sign(big)
        w = wl + ws
        if w >= W_LIMIT:
            w >>= 1
            e += 1
            if e >= 256:
                return ZERO, True
        e, m = round_working(e, w)
        if e >= 256:
            return ZERO, True
        return pack(e, s, m), False
    if wl == ws:
        return ZERO, False
    if wl > ws:
        w, s = wl - ws, sign(big)
    else:
        w, s = ws - wl, sign(small)
    while not w & W_TOP:
        w <<= 1
        e -= 1
        if e == 0:
            return ZERO, False
    e, m = round_working(e, w)
    return pack(e, s, m), False


def sub_core(x, y):
    return add_core(x, y ^ SIGN)


def range_rule(e, s, m):
    if e <= 0:
        return ZERO, False
    if e >= 256:
        return ZERO, True
    return pack(e, s, m), False


def mul_core(x, y):
    if is_zero(x) or is_zero(y):
        return ZERO, False
    s = sign(x) ^ sign(y)
    p = (signif(x) * signif(y)) >> 32
    e = expo(x) + expo(y) - 128
    if not p & W_TOP:
        p <<= 1
        e -= 1
    e, m = round_working(e, p)
    return range_rule(e, s, m)


def div_core(x, y):
    assert not is_zero(y)
    if is_zero(x):
        return ZERO, False
    s = sign(x) ^ sign(y)
    w = ((signif(x) << 41) // signif(y)) << 6
    e = expo(x) - expo(y) + 129
    if not w & W_TOP:
        w <<= 1
        e -= 1
    e, m = round_working(e, w)
    return range_rule(e, s, m)


# Stopping forms


def _stop_on_overflow(result):
    value, overflow = result
    if overflow:
        raise Stop(205)
    return value


def add(x, y):
    return _stop_on_overflow(add_core(x, y))


def sub(x, y):
    return _stop_on_overflow(sub_core(x, y))


def mul(x, y):
    return _stop_on_overflow(mul_core(x, y))


def sqr(x):
    return mul(x, x)


def div(x, y):
    if is_zero(y):
        raise Stop(200)
    return _stop_on_overflow(div_core(x, y))


def compare(x, y):
    """-1, 0 or 1."""
    if sign(x) != sign(y):
        return -1 if sign(x) else 1
    order = 0
    if expo(x) != expo(y):
        order = 1 if expo(x) > expo(y) else -1
    elif expo(x) != 0:
        for i in (5, 4, 3, 2, 1):
            bx, by = (x >> (8 * i)) & 0xFF, (y >> (8 * i)) & 0xFF
            if bx != by:
                order = 1 if bx > by else -1
                break
    return -order if sign(x) else order


def negate(x):
    return x if is_zero(x) else x ^ SIGN


def from_int(n):
    if n == 0:
        return ZERO
    mag = -n if n < 0 else n
    k = mag.bit_length() - 1
    return pack(129 + k, 1 if n < 0 else 0, mag << (39 - k))


def nearest_real(num, den=1):
    """The Real6 nearest to the positive rational num/den, halves away."""
    k = num.bit_length() - den.bit_length()
    if (num << max(0, -k)) < (den << max(0, k)):
        k -= 1
    # m = round(num / den / 2^(k-39))
    shift = 39 - k
    n2, d2 = (num << shift, den) if shift >= 0 else (num, den << -shift)
    m = (2 * n2 + d2) // (2 * d2)
    if m >= 1 << 40:
        m >>= 1
        k += 1
    return pack(129 + k, 0, m)


def exact_value(x):
    """(numerator, denominator) of a real, for checks only."""
    if is_zero(x):
        return 0, 1
    e = expo(x) - 129 - 39
    num = signif(x) * (-1 if sign(x) else 1)
    return (num << e, 1) if e >= 0 else (num, 1 << -e)


# ---------------------------------------------------------------------------
# Number text forms


class ParseFail(Exception):
    pass


def multiply_by_ten(v):
    """Exact 10 v rounded to nearest; (value, overflow)."""
    if is_zero(v):
        return ZERO, False
    s = signif(v) << 8
    w = s + (s >> 2)
    e = expo(v) + 3
    if w >= W_LIMIT:
        w >>= 1  # the lowest bits are zero here, nothing is lost
        e += 1
    e, m = round_working(e, w)
    if e > 255:
        return ZERO, True
    return pack(e, sign(v), m), False


POWER_OF_TEN_TABLE = [nearest_real(10 ** (4 * j)) for j in range(10)]


def scale_by_power_of_ten(v, n):
    """v * 10^n; raises ParseFail outside -38..38 or on overflow."""
    if n < -38 or n > 38:
        raise ParseFail()
    p = POWER_OF_TEN_TABLE[abs(n) // 4]
    for _ in range(abs(n) % 4):
        p, overflow = multiply_by_ten(p)
        assert not overflow
    value, overflow = mul_core(v, p) if n >= 0 else div_core(v, p)
    if overflow:
        raise ParseFail()
    return value


DIGITS = b"0123456789"
HEX_DIGITS = b"0123456789ABCDEFabcdef"


def parse_integer_at(tok, i):
    """Integer syntax from index i; returns (value, next index) or raises."""
    negative = False
    if i < len(tok) and tok[i] in b"+-":
        negative = tok[i] == ord("-")
        i += 1
    if i < len(tok) and tok[i] == ord("$"):
        i += 1
        start = i
        while i < len(tok) and tok[i] in HEX_DIGITS:
            i += 1
        if i == start:
            raise ParseFail()
        value = int(tok[start:i], 16)
        if value >= 1 << 32:
            raise ParseFail()
        if negative:
            value = (-value) & 0xFFFFFFFF
        if value >= 1 << 31:
            value -= 1 << 32
        return value, i
    start = i
    while i < len(tok) and tok[i] in DIGITS:
        i += 1
    if i == start:
        raise ParseFail()
    value = int(tok[start:i])
    if negative:
        value = -value
    if value < -(1 << 31) or value > (1 << 31) - 1:
        raise ParseFail()
    return value, i


def parse_integer(tok):
    value, i = parse_integer_at(tok, 0)
    if i != len(tok):
        raise ParseFail()
    return value


def parse_real(tok):
    i = 0
    negative = False
    if i < len(tok) and tok[i] in b"+-":
        negative = tok[i] == ord("-")
        i += 1
    digits = []
    after_point = 0
    saw_mantissa = False
    while i < len(tok) and tok[i] in DIGITS:
        digits.append(tok[i] - 48)
        i += 1
        saw_mantissa = True
    if i < len(tok) and tok[i] == ord("."):
        i += 1
        saw_mantissa = True
        while i < len(tok) and tok[i] in DIGITS:
            digits.append(tok[i] - 48)
            after_point += 1
            i += 1
    if not saw_mantissa:
        raise ParseFail()
    exponent = 0
    if i < len(tok) and tok[i] in b"Ee":
        exponent, i = parse_integer_at(tok, i + 1)
        if exponent < -63 or exponent > 63:
            raise ParseFail()
    if i != len(tok):
        raise ParseFail()

    acc = ZERO
    for digit in digits:
        acc, overflow = multiply_by_ten(acc)
        if overflow:
            raise ParseFail()
        acc, overflow = add_core(acc, from_int(digit))
        if overflow:
            raise ParseFail()
    p = exponent - after_point
    if p < -36:
        acc = scale_by_power_of_ten(acc, -36)
        p += 36
    acc = scale_by_power_of_ten(acc, p)
    if negative and not is_zero(acc):
        acc |= SIGN
    return acc


class Reader:
    """Bytes of a file open for reading; loads make no difference here."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def peek(self):
        return self.data[self.pos] if self.pos < len(self.data) else None

    def scan_token(self, limit):
        while True:
            b = self.peek()
            if b is None or b == 0x1A:
                return b""
            if b > 0x20:
                break
            self.pos += 1
        start = self.pos
        while self.pos - start < limit:
            b = self.peek()
            if b is None or b <= 0x20:
                break
            self.pos += 1
        return self.data[start : self.pos]

    def skip_line(self):
        while True:
            b = self.peek()
            if b is None or b == 0x1A:
                return
            self.pos += 1
            if b == 0x0D:
                if self.peek() == 0x0A:
                    self.pos += 1
                return

    def read_real(self):
        tok = self.scan_token(64)
        if not tok:
            return ZERO
        try:
            return parse_real(tok)
        except ParseFail:
            raise Stop(106)

    def read_integer(self):
        tok = self.scan_token(32)
        if not tok:
            return 0
        try:
            return parse_integer(tok)
        except ParseFail:
            raise Stop(106)


def decimal_digits(v):
    """Twelve truncated digits d0..d11 and k with v ~ d0.d1... x 10^k."""
    if is_zero(v):
        return [0] * 12, 0
    e = expo(v)
    k = ((e - 128) * 77 + 5) // 256  # floor division rounds down
    if k == -39:
        k = -38
    y = scale_by_power_of_ten(v, -k)
    if expo(y) < 129:
        y, overflow = multiply_by_ten(y)
        assert not overflow
        k -= 1
    ey = expo(y)
    assert 129 <= ey <= 132, "scaled value out of [1, 10)"
    f = (signif(y) << 8) >> (132 - ey)
    assert f >> 44 <= 9
    digits = []
    for _ in range(12):
        digits.append(f >> 44)
        f = (f & ((1 << 44) - 1)) * 10
    return digits, k


def format_real(x, code):
    code = max(-11, min(11, code))
    d, k = decimal_digits(x & ~SIGN)
    fixed = code >= 0
    if fixed:
        n = code + k + 1
        if n >= 12:
            n = 11
    else:
        n = -code
    if n < 0:
        d = [0] * 12
    else:
        up = d[n] >= 5
        d[n:] = [0] * (12 - n)
        i = n - 1
        while up:
            if i < 0:
                d = [1] + [0] * 11
                k += 1
                break
            d[i] += 1
            if d[i] == 10:
                d[i] = 0
                i -= 1
            else:
                up = False

    def digit(i):
        return str(d[i]) if 0 <= i <= 11 else "0"

    negative = sign(x) == 1 and not is_zero(x)  # a zero exponent byte is zero, whatever the sign
    if fixed:
        text = "-" if negative else ""
        text += "0" if k < 0 else "".join(digit(i) for i in range(k + 1))
        if code > 0:
            text += "." + "".join(digit(i) for i in range(k + 1, k + code + 1))
        return text
    text = "-" if negative else " "
    text += digit(0) + "." + "".join(digit(i) for i in range(1, n))
    text += "E" + ("+" if k >= 0 else "-") + "%02d" % abs(k)
    return text


def pad(text, width):
    return " " * (width - len(text)) + text if width > len(text) else text


def write_real(x, width, decimals):
    code = decimals if decimals >= 0 else min(6 - width, -2)
    return pad(format_real(x, code), width)


# ---------------------------------------------------------------------------
# Standard functions

SQRT_HALF = from_hex("80FB33F30435")
SQRT_TWO = from_hex("81FB33F30435")
LN2 = from_hex("80D2F7177231")
HALF_LN2 = from_hex("7FD2F7177231")
LN_SERIES = [
    from_hex(h)
    for h in (
        "7D8A9DD8891D",
        "7DE9A28B2E3A",
        "7D8EE3388E63",
        "7E4992244912",
        "7ECDCCCCCC4C",
        "7FABAAAAAA2A",
    )
]
EXP2_SERIES = [
    from_hex(h)
    for h in (
        "6D2E1D116031",
        "70462CFEE57F",
        "74367C898421",
        "77533CFFC32E",
        "7AD27D5B951D",
        "7C25B8465863",
        "7E16FCEFFD75",
        "80D2F7177231",
    )
]


def core(result):
    value, overflow = result
    assert not overflow, "intermediate overflow inside a standard function"
    return value


def series(coefficients, w):
    acc = core(mul_core(coefficients[0], w))
    for c in coefficients[1:]:
        acc = core(mul_core(core(add_core(acc, c)), w))
    return core(add_core(acc, ONE))


def real_sqrt(x):
    e = expo(x)
    if e == 0:
        return x
    if sign(x):
        raise Stop(207)
    g = (e - 128) // 2 + 128
    r = with_expo(x, g)
    limit = g - 20
    for _ in range(64):
        q = core(div_core(x, r))
        s = core(add_core(q, r))
        r_next = with_expo(s, expo(s) - 1)
        d = core(sub_core(r_next, r))
        r = r_next
        if expo(d) < limit:
            return r
    raise AssertionError("square root did not settle")


def real_ln(x):
    e = expo(x)
    if e == 0 or sign(x):
        raise Stop(207)
    k = e - 129
    m = with_expo(x, 129)
    t = core(mul_core(m, SQRT_HALF))
    u = core(add_core(ONE, t))
    v = core(add_core(MINUS_ONE, t))
    z = core(div_core(v, u))
    w = core(mul_core(z, z))
    p = series(LN_SERIES, w)
    s = core(mul_core(p, z))
    r = s if is_zero(s) else with_expo(s, expo(s) + 1)
    r = core(add_core(r, HALF_LN2))
    h = core(mul_core(from_int(k), LN2))
    result = core(add_core(h, r))
    return ZERO if expo(result) < 103 else result


def nearest_int_half_up(q2):
    """The integer nearest to the non-negative real q2, halves upwards."""
    if is_zero(q2):
        return 0
    t = expo(q2) - 129 - 39  # q2 = m * 2^t
    m = signif(q2)
    if t >= 0:
        return m << t
    return (m + (1 << (-t - 1))) >> -t


def real_exp(x):
    negative = sign(x)
    a = x & ~SIGN
    q, overflow = div_core(a, LN2)
    if overflow or expo(q) >= 136:
        raise Stop(205)
    q2 = q if is_zero(q) else with_expo(q, expo(q) + 1)
    n = nearest_int_half_up(q2)
    assert 0 <= n <= 256
    h = from_int(n)
    if n:
        h = with_expo(h, expo(h) - 1)
    f = core(sub_core(q, h))
    p = series(EXP2_SERIES, f)
    if n % 2:
        p = core(mul_core(p, SQRT_TWO))
    e = expo(p) + n // 2
    if e > 255:
        raise Stop(205)
    p = with_expo(p, e)
    if negative:
        return core(div_core(ONE, p))
    return p


# ---------------------------------------------------------------------------
# Linear system solver


class SystemTooLarge(Exception):
    """More equations than the arrays hold: left to the implementation."""


def solve_system_file(data):
    """System file bytes -> solution file bytes; raises Stop."""
    f = Reader(data)
    n = at("solver: read count", f.read_integer) & 0xFFFF
    if n >= 0x8000:
        n -= 0x10000
    f.skip_line()
    if n > 4:
        raise SystemTooLarge(n)
    # Row 5 stands for the never-read row beyond the last: always zero.
    a = [[ZERO] * 7 for _ in range(6)]
    b = [[ZERO] * 7 for _ in range(6)]
    solution = [ZERO] * 6
    for i in range(1, n + 1):
        for j in range(1, n + 2):
            a[i][j] = at("solver: read row", f.read_real)
        f.skip_line()
    for k in range(1, n + 1):
        if compare(a[k][k], ZERO) == 0:
            if k == n:
                # nothing to exchange with: the pivot stays zero
                at("solver: pivot division", div, ZERO, ZERO)
            for p in range(k, n + 2):
                a[k][p], a[k + 1][p] = a[k + 1][p], a[k][p]
        for i in range(k, n + 1):
            for j in range(k, n + 2):
                if i == k:
                    b[k][j] = at("solver: pivot division", div, negate(a[k][j]), a[k][k])
                else:
                    product = at("solver: reduction product", mul, a[i][k], b[k][j])
                    b[i][j] = at("solver: reduction sum", add, a[i][j], product)
        if k != n:
            for l in range(k + 1, n + 1):
                for m in range(k + 1, n + 2):
                    a[l][m] = b[l][m]
    for i in range(n, 0, -1):
        solution[i] = b[i][n + 1]
        for j in range(i + 1, n + 1):
            product = at("solver: substitution product", mul, b[i][j], solution[j])
            solution[i] = at("solver: substitution sum", add, product, solution[i])
    out = b""
    for i in range(1, n + 1):
        out += write_real(solution[i], 17, -1).encode() + b"\r\n"
    return out


# ---------------------------------------------------------------------------
# A whole run


class RunResult:
    def __init__(self):
        self.screen = b""
        self.out_txt = None  # None: not written
        self.work_txt = None
        self.exit_code = 0
        self.place = None  # where the stop was called


def run_program(in_txt):
    """IN.txt bytes (None when missing) -> screen, OUT.txt, WORK.txt, code."""
    r = RunResult()
    try:
        _run_stages(in_txt, r)
    except Stop as stop:
        r.exit_code = stop.code & 0xFF
        r.place = stop.place
    return r


def _run_stages(in_txt, r):
    if in_txt is None:
        stop = Stop(2)
        stop.place = "driver: open IN.txt"
        raise stop
    f = Reader(in_txt)
    xs = [at("driver: read x", f.read_real) for _ in range(12)]
    f.skip_line()
    ys = [at("driver: read y", f.read_real) for _ in range(12)]
    screen = [b"VHOD", b"", b"    x                 y ", b""]
    for x, y in zip(xs, ys):
        screen.append((write_real(x, 6, 1) + " " * 12 + write_real(y, 7, 2)).encode())
    screen.append(b"")
    r.screen += b"".join(line + b"\r\n" for line in screen)

    sum_x2 = sum_y = sum_x = sum_xy = ZERO
    for x, y in zip(xs, ys):
        lx = at("driver: ln x", real_ln, x)
        ly = at("driver: ln y", real_ln, y)
        sum_x2 = add(sqr(lx), sum_x2)
        sum_y = add(sum_y, ly)
        sum_x = add(sum_x, lx)
        sum_xy = add(mul(lx, ly), sum_xy)
    sci = lambda v: write_real(v, 17, -1)
    r.out_txt = (
        "2\r\n"
        + sci(sum_x2) + " " + sci(sum_x) + " " + sci(negate(sum_xy)) + "\r\n"
        + sci(sum_x) + " 12 " + sci(negate(sum_y))
    ).encode()

    r.work_txt = solve_system_file(r.out_txt)

    f = Reader(r.work_txt)
    s1 = f.read_real()
    f.skip_line()
    s2 = f.read_real()
    f.skip_line()
    a = at("driver: exp of ln a", real_exp, s2)
    b = s1
    a_line = b"a=" + write_real(a, 7, 3).encode()
    b_line = b"b=" + write_real(b, 7, 3).encode()
    lines = [b"", a_line, b"", b_line, b""]
    r.screen += b"".join(line + b"\r\n" for line in lines)

    total = ZERO
    for x, y in zip(xs, ys):
        power = at("driver: ln x times b", mul, real_ln(x), b)
        fitted = at("driver: fitted value", mul, at("driver: exp of the power", real_exp, power), a)
        deviation = at("driver: deviation", sub, y, fitted)
        total = at("driver: sum of squares", add, at("driver: square", sqr, deviation), total)
    e = real_sqrt(div(total, TWELVE))
    lines = [b"", b"Pogreshnost:", b"", b"e=" + write_real(e, 17, -1).encode()]
    r.screen += b"".join(line + b"\r\n" for line in lines)
