#!/usr/bin/python3
"""Makes numtext/sqrt_tables.h: the tables and limits of the square root's
direct form (numtext/sqrt.cpp). Every value comes from exact integer
arithmetic (only the places of the interpolation nodes are picked with a
cosine).

    tools/sqrt_tables.py > numtext/sqrt_tables.h
    tools/sqrt_tables.py --check     # the header is what this makes

Every real below is an integer scaled by 2^P. The Newton rounds are followed
without their roundings (the rounded rounds stay within a unit of these, as
sqrt.cpp argues), each table is checked against the exact function it
stands for on a dense sample, evaluated the way sqrt.cpp evaluates it, and
the largest errors are printed into the header beside the margins that
sqrt.cpp allows for them.
"""

import math
import sys
from fractions import Fraction

P = 240  # fraction bits of the working reals
ONE = 1 << P
M64 = (1 << 64) - 1

SEGMENT_BITS = 6  # 64 segments of the significand per parity
E_SEGMENT_BITS = 8  # 256 segments of e for the correction
SEGMENT_SHIFT = 39 - SEGMENT_BITS  # low bits of m inside a segment
ROOT_SCALE = 16  # the first root is the final one shifted right by 16
FINE = 23  # fraction bits below the root's unit in the final root
MARGIN_LOG2 = 9  # sqrt.cpp's margin, in units of 2^-23 of the root's unit


def isqrt_fixed(v):
    """sqrt of the working real v, truncated."""
    return math.isqrt(v << P)


def mul(a, b):
    return (a * b) >> P


def div(a, b):
    return (a << P) // b


def mul_high(a, b):
    assert 0 <= a <= M64 and 0 <= b <= M64, (a, b)
    return (a * b) >> 64


def mul_high_signed(z, c):
    """floor(z c / 2^64) for z unsigned, c signed, as sqrt.cpp's
    MulHighSigned."""
    assert 0 <= z <= M64 and -(1 << 63) <= c < (1 << 63), (z, c)
    return (z * c) >> 64


# ---------------------------------------------------------------------------
# Newton's rounds without their roundings, in units of the root's last place
# u: the root S = sqrt(m 2^(40 - o)), the first guess r0 = m 2^-o, a round
# r' = (r + x / r) / 2. A round ends the loop when it moves the guess by
# less than T = 2^(19 - o) units.


def rounds(m, o, count=6):
    x = (m << (40 - o)) * ONE
    r = (m * ONE) >> o
    out = [r]
    for _ in range(count):
        r = (r + div(x, r)) // 2
        out.append(r)
    return x, out


def root_of(m, o):
    return isqrt_fixed((m << (40 - o)) * ONE)


def ending_round(m, o):
    """The round k whose move |r_k - r_(k-1)| ends the loop, and the moves."""
    _, r = rounds(m, o)
    t = (1 << (19 - o)) * ONE
    moves = [abs(r[k] - r[k - 1]) for k in range(1, len(r))]
    for k, d in enumerate(moves, start=1):
        if d < t:
            return k, moves
    raise AssertionError("no end")


def last_correction(m, o, k):
    """t = (r - S)^2 / r for r the guess before round k, in units u."""
    _, r = rounds(m, o)
    s = root_of(m, o)
    d = r[k - 1] - s
    return div(mul(d, d), r[k - 1])


# ---------------------------------------------------------------------------
# The first root and the reciprocal for its correction, per segment of m:
# s(z) = c0 + c1 z - c2 z^2 + c3 z^3 ~ sqrt(m 2^(54 - o)) (the root on the
# scale 2^-7 u) and y(z) = d0 - d1 z + d2 z^2 ~ 2^79 / s, z in [0, 1) the
# place of m in its segment, as a 64-bit fraction.


def chebyshev_nodes(n):
    # Rational stand-ins for the Chebyshev nodes on [0, 1]; any nodes give
    # an exact interpolation, these keep its error small.
    return [Fraction(round((1 - math.cos((2 * i + 1) * math.pi / (2 * n))) / 2 * 2**30), 2**30)
            for i in range(n)]


def interpolate(points):
    """Coefficients (lowest first, Fractions) of the polynomial through the
    (z, value) points."""
    n = len(points)
    a = [[Fraction(z) ** j for j in range(n)] + [Fraction(v)] for z, v in points]
    for col in range(n):
        piv = next(r for r in range(col, n) if a[r][col] != 0)
        a[col], a[piv] = a[piv], a[col]
        for r in range(n):
            if r != col and a[r][col] != 0:
                f = a[r][col] / a[col][col]
                a[r] = [x - f * y for x, y in zip(a[r], a[col])]
    return [a[i][n] / a[i][i] for i in range(n)]


def segment_start(o, j):
    return (1 << 39) + (j << SEGMENT_SHIFT)


def exact_first_root(m_real, o):
    # m_real a Fraction; the root on the scale 2^-7 u, as a Fraction.
    v = m_real * 2 ** (54 - o)
    return Fraction(math.isqrt(int(v * 2 ** 160)), 2**80)


def reciprocal_of(z, d0, d1, d2):
    # On the top 32 bits of z, in 64-bit products.
    zt = z >> 32
    return d0 - ((zt * (d1 - ((zt * d2) >> 32))) >> 32)


def root_tables():
    rows = []
    worst_s = 0
    worst_y = Fraction(0)
    for o in (0, 1):
        for j in range(1 << SEGMENT_BITS):
            m0 = segment_start(o, j)
            width = 1 << SEGMENT_SHIFT
            pts = [(z, exact_first_root(m0 + z * width, o)) for z in chebyshev_nodes(4)]
            c = interpolate(pts)
            # s = c0 + c1 z - c2 z^2 + c3 z^3 with c2 > 0, c3 > 0.
            assert c[1] > 0 and c[2] < 0 and c[3] > 0, (o, j, c)
            c0, c1, c2, c3 = round(c[0]), round(c[1]), round(-c[2]), round(c[3])
            ypts = [(z, Fraction(2**79) / exact_first_root(m0 + z * width, o))
                    for z in chebyshev_nodes(3)]
            d = interpolate(ypts)
            assert d[1] < 0 and d[2] > 0, (o, j, d)
            d0, d1, d2 = round(d[0]), round(-d[1]), round(d[2])
            rows.append((c0, c1, c2, c3, d0, d1, d2))
            # The errors on a dense sample, evaluated as sqrt.cpp does.
            for i in range(0, 4097):
                dm = min(width - 1, i * width // 4096)
                m = m0 + dm
                z = dm << (64 - SEGMENT_SHIFT)
                z2 = mul_high(z, z)
                s = (c0 + mul_high(z, c1)) - mul_high(z2, c2 - mul_high(z, c3))
                exact = Fraction(math.isqrt(m << (2 * 80 + 54 - o)), 2**80)
                worst_s = max(worst_s, abs(s - exact))
                y = reciprocal_of(z, d0, d1, d2)
                worst_y = max(worst_y, abs(Fraction(y) * exact / 2**79 - 1))
    return rows, worst_s, worst_y


# ---------------------------------------------------------------------------
# The last round's correction t as a function of e = 1 - m 2^-(40 + o),
# h = 1/(1 + sqrt(1 - e))^2: with w = (r0 - S) / (r0 + S) = -e h the
# guesses are S (1 + w^n) / (1 - w^n), n = 2^k, and t / u = 2^42 sqrt(1 -
# e) w^(2^K) / (1 - w^(2^K)).
# t / 2 in units 2^-23 u, a cubic per 256th of e, for K = 3..5; one table,
# entry index + K - 2, the one entry for K = 2 unused.


def g_value(e, k):
    """t / 2 in units 2^-23 u for the round k that ends the loop."""
    rho = isqrt_fixed(ONE - e)
    h = div(ONE, mul(ONE + rho, ONE + rho))
    w = mul(e, h)
    wp = w
    for _ in range(k):
        wp = mul(wp, wp)
    return Fraction((1 << 64) * mul(rho, wp), ONE - wp)


def eps_segment(m, o=0):
    return (((1 << (40 + o)) - m) << (24 - o)) >> (64 - E_SEGMENT_BITS)


def correction_table(bounds):
    # The 256ths of e that each ending round spans; a segment shared by two
    # rounds has an entry for each, so that entry index + K - 2 is K's.
    rows = []
    spans = {2: (0, eps_segment(bounds[2][1])),
             3: (eps_segment(bounds[2][0]), eps_segment(bounds[3][1])),
             4: (eps_segment(bounds[3][0]), eps_segment(bounds[4][1])),
             5: (eps_segment(bounds[4][0]), eps_segment(ODD_EDGE, 1))}
    assert spans[2][0] == spans[2][1] == 0
    for k in (3, 4, 5):
        assert spans[k][0] == spans[k - 1][1], spans
    for k in (2, 3, 4, 5):
        first, last = spans[k]
        for j in range(first, last + 1):
            pts = []
            if k == 2:
                # The second round is left to the rounds: its correction
                # is too steep for a cubic.
                rows.append((k, j, 0, 0, 0, 0))
                continue
            for z in chebyshev_nodes(4):
                e = ((j * ONE) + int(z * ONE)) >> E_SEGMENT_BITS
                pts.append((z, g_value(e, k)))
            g = interpolate(pts)
            rows.append((k, j) + tuple(round(c) for c in g))
    return rows


def correction_of(m, o, k, table_rows):
    """t / 2 in units 2^-23 u as sqrt.cpp computes it."""
    e = ((1 << (40 + o)) - m) << (24 - o)
    index = (e >> (64 - E_SEGMENT_BITS)) + k - 2
    _, _, g0, g1, g2, g3 = table_rows[index]
    # On 32 bits of the place in the segment, in 64-bit products.
    z = ((e << E_SEGMENT_BITS) & M64) >> 32
    z2 = (z * z) >> 32
    return (g0 + ((z * g1) >> 32)) + ((z2 * (g2 + ((z * g3) >> 32))) >> 32)


# ---------------------------------------------------------------------------
# Where the loop's end moves from round k + 1 to round k for an even
# exponent (m rising): the last m whose move |r_k - r_(k-1)| is at least
# T + W, and the first whose move is below T - W, W = 8 units. Between the
# two sqrt.cpp takes the rounds.


def move(m, o, k):
    _, r = rounds(m, o)
    return abs(r[k] - r[k - 1])


def boundary(k, o=0):
    t = (1 << (19 - o)) * ONE
    w = 8 * ONE

    def first_below(limit):
        lo, hi = 1 << 39, (1 << 40) - 1
        assert move(lo, o, k) >= limit and move(hi, o, k) < limit
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if move(mid, o, k) >= limit:
                lo = mid
            else:
                hi = mid
        return hi

    return first_below(t + w) - 1, first_below(t - w)


def class_of(m, bounds):
    return 5 if m <= bounds[4][0] else 4 if m <= bounds[3][0] else 3 if m <= bounds[2][0] else 2


def main():
    import io
    import os
    check = sys.argv[1:] == ["--check"]
    out = io.StringIO() if check else sys.stdout
    roots, worst_s, worst_y = root_tables()
    bounds = {k: boundary(k) for k in (2, 3, 4)}
    corr = correction_table(bounds)
    for k in (2, 3, 4):
        lo, hi = bounds[k]
        assert lo < hi
    # Classes as sqrt.cpp takes them, checked against the rounds on a
    # sample, and the correction's error on the same sample.
    worst_t = 0
    samples = 0
    for o in (0, 1):
        for i in range(20000):
            m = (1 << 39) + ((i * 0x9E3779B97F4A7C15) >> 25) % (1 << 39)
            if o == 0 and m > ODD_EDGE_EVEN:
                continue
            if o == 1 and m < ODD_EDGE:
                continue
            if o == 0 and (m > bounds[2][0] or
                           any(bounds[k][0] < m < bounds[k][1] for k in (3, 4))):
                continue
            if o == 1:
                k = 5
            else:
                k = class_of(m, bounds)
            assert ending_round(m, o)[0] == k, (m, o, k, ending_round(m, o))
            exact = last_correction(m, o, k) * 2**22
            got = correction_of(m, o, k, corr)
            worst_t = max(worst_t, abs(Fraction(got) - Fraction(exact, ONE)))
            samples += 1
    # Near the three ends of the loop, sampled densely.
    for k in (2, 3, 4):
        lo, hi = bounds[k]
        for m in list(range(lo - 2000, lo + 1, 7)) + list(range(hi, hi + 2000, 7)):
            if m > bounds[2][0]:
                continue
            kk = class_of(m, bounds)
            assert ending_round(m, 0)[0] == kk, (m, kk)
            exact = last_correction(m, 0, kk) * 2**22
            worst_t = max(worst_t, abs(Fraction(correction_of(m, 0, kk, corr)) - Fraction(exact, ONE)))
    assert worst_s < 2**12 and worst_y < Fraction(1, 2**23), (float(worst_s), float(worst_y))
    assert worst_t < 2**(MARGIN_LOG2 - 2), float(worst_t)

    w = out.write
    w("// Made by tools/sqrt_tables.py from exact integer arithmetic; do not edit.\n")
    w("// The square root's direct form (sqrt.cpp): its first root and reciprocal\n")
    w("// per 64th of the significand, its last round's correction per 256th of\n")
    w("// e, and where the loop's end moves from one round to the next.\n")
    w("#pragma once\n\n#include <array>\n#include <cstdint>\n\n")
    w("// clang-format off\n")
    w("namespace numtext::sqrt_tables {\n\n")
    w(f"// Largest errors on the generator's sample: the first root {float(worst_s):.1f} of\n")
    w(f"// its units (2^-7 of the root's unit), the reciprocal {float(worst_y):.3g} relative,\n")
    w(f"// the correction {float(worst_t):.2f} units of 2^-23, {samples} samples.\n")
    w(f"inline constexpr uint64_t kRootBias = {ROOT_BIAS};  // the first root is made this much low\n")
    w(f"inline constexpr int kMarginBits = {MARGIN_LOG2};  // the final root's margin, 2^-23 units\n")
    w(f"// Significands taken directly: from kOddFirst on for an odd exponent, up to\n")
    w(f"// kEvenLast for an even one.\n")
    w(f"inline constexpr uint64_t kOddFirst = 0x{ODD_EDGE:X};\n")
    w(f"inline constexpr uint64_t kEvenLast = 0x{ODD_EDGE_EVEN:X};\n\n")
    w("// 64 bytes, so that a segment's place is a mask of the argument's bits.\n")
    w("struct alignas(64) RootSegment {\n  uint64_t c0, c1, c2, c3;  // the root\n"
      "  uint64_t d0, d1, d2;      // the reciprocal\n};\n\n")
    w(f"inline constexpr std::array<RootSegment, {len(roots)}> kRootSegments = {{{{\n")
    for r in roots:
        w("    {" + ", ".join(f"0x{v:X}" for v in r) + "},\n")
    w("}};\n\n")
    w("struct CorrectionSegment {\n  int32_t g0, g1, g2, g3;\n};\n\n")
    w(f"inline constexpr std::array<CorrectionSegment, {len(corr)}> kCorrectionSegments = {{{{\n")
    for k, j, g0, g1, g2, g3 in corr:
        assert all(-(1 << 31) <= v < (1 << 31) for v in (g0, g1, g2, g3))
        w(f"    {{{g0}, {g1}, {g2}, {g3}}},  // K = {k}, e in [{j}/256, {j + 1}/256)\n")
    w("}};\n\n")
    w("// For an even exponent: the loop ends in round k + 1 for m up to Late[k],\n")
    w("// in round k from Early[k] on; between them the direct form does not\n")
    w("// decide.\n")
    for k in (2, 3, 4):
        lo, hi = bounds[k]
        w(f"inline constexpr uint64_t kEndsLate{k} = 0x{lo:X};\n")
        w(f"inline constexpr uint64_t kEndsEarly{k} = 0x{hi:X};\n")
    w("\n}  // namespace numtext::sqrt_tables\n")
    w("// clang-format on\n")
    if check:
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "numtext",
                            "sqrt_tables.h")
        with open(path) as f:
            if f.read() != out.getvalue():
                sys.exit("numtext/sqrt_tables.h is not what tools/sqrt_tables.py makes")
        print("numtext/sqrt_tables.h is current; its tables hold on the samples")


ROOT_BIAS = 1 << 12
ODD_EDGE = (1 << 39) + (1 << 17)
ODD_EDGE_EVEN = (1 << 40) - (1 << 21)

if __name__ == "__main__":
    main()
