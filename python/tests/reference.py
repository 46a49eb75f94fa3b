"""Exact references for the tests, independent of the package: the value of
six bytes as a Fraction, and the nearest six-byte real to a rational by the
format's rule (halves to the larger magnitude, zero below the smallest
after rounding, overflow above the largest)."""

import random
from fractions import Fraction

LARGEST = (2 - Fraction(1, 2**39)) * 2**126
SMALLEST = Fraction(1, 2**128)


def pack(e, negative, fraction):
    """Six bytes from the exponent byte, the sign and the 39 fraction bits."""
    word = fraction | (1 << 39 if negative else 0)
    return bytes([e]) + word.to_bytes(5, "little")


def exact(six):
    """The exact value of six bytes in storage order."""
    if six[0] == 0:
        return Fraction(0)
    word = int.from_bytes(six[1:6], "little")
    m = (word & (2**39 - 1)) | 2**39
    value = Fraction(m) * Fraction(2) ** (six[0] - 129 - 39)
    return -value if word >> 39 else value


class Overflow(Exception):
    pass


def nearest(q):
    """The six bytes nearest to q; Overflow beyond the largest."""
    if q == 0:
        return bytes(6)
    negative = q < 0
    a = abs(q)
    k = a.numerator.bit_length() - a.denominator.bit_length()
    if a < Fraction(2) ** k:
        k -= 1
    # 2^k <= a < 2^(k+1): the significand is a / 2^(k - 39), halves up.
    m = int(a / Fraction(2) ** (k - 39) + Fraction(1, 2))
    if m == 2**40:
        m, k = 2**39, k + 1
    e = k + 129
    if e <= 0:
        return bytes(6)
    if e > 255:
        raise Overflow(q)
    return pack(e, negative, m - 2**39)


def generated(rng, e, negative, i):
    """A value of the exponent byte and sign: the edges of the binade's
    fractions first, then random ones."""
    edges = [0, 2**39 - 1, 1, 2**39 - 2, 2**38]
    fraction = edges[i] if i < len(edges) else rng.getrandbits(39)
    return pack(e, negative, fraction)


def every_exponent(per_sign=8, seed=28):
    """Values of every exponent byte 1 to 255 and both signs, and zeros
    with stray bytes, as a list of six-byte values."""
    rng = random.Random(seed)
    values = []
    for e in range(1, 256):
        for negative in (False, True):
            values += [generated(rng, e, negative, i) for i in range(per_sign)]
    values += [bytes([0]) + bytes(rng.getrandbits(8) for _ in range(5)) for _ in range(8)]
    values += [bytes(5) + b"\x80"]
    return values
