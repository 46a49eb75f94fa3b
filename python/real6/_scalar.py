"""Real6, one six-byte real, over the library's single-value functions."""

import ctypes
from decimal import Decimal
from fractions import Fraction

from ._library import BAD_NUMBER, DIVISION_BY_ZERO, INVALID_OPERATION, OK, OVERFLOW, lib

_INT32 = range(-2**31, 2**31)


def _failure(status, what):
    if status == DIVISION_BY_ZERO:
        return ZeroDivisionError("%s: division by zero" % what)
    if status == OVERFLOW:
        return OverflowError("%s: beyond the largest six-byte real (about 1.7e38)" % what)
    if status == INVALID_OPERATION:
        return ValueError("%s: invalid operation" % what)
    if status == BAD_NUMBER:
        return ValueError("%s: not a number" % what)
    return RuntimeError("%s: status %d" % (what, status))


def _call(function, what, *operands):
    """function(*operands, result); what names the operation in a failure's
    message, as a text or as a function that makes it (made only then)."""
    out = ctypes.create_string_buffer(6)
    status = function(*operands, out)
    if status != OK:
        raise _failure(status, what() if callable(what) else what)
    return Real6._of(out.raw)


def _read(text, exact):
    data = text.encode("utf-8", "replace") if isinstance(text, str) else bytes(text)
    function = lib.real6_parse_exact if exact else lib.real6_parse
    return _call(function, "%r" % (text,), data, len(data))


class Real6:
    """One six-byte real: an immutable value of six bytes in storage order.

    Real6(x) takes six bytes (bytes, bytearray, memoryview), an int
    (exact up to 2**40 in magnitude and every 32-bit integer, else the
    nearest), a float (the nearest, as from_float64 rounds), a str or a
    decimal.Decimal (decimal text to the nearest, the exact reader), or a
    Real6. Real6.parse(text) reads as the old program does.

    The arithmetic (+ - * /, square, sqrt, ln, exp) is the old program's,
    to the last bit; its failures raise ZeroDivisionError (a zero divisor,
    also 0 / 0), OverflowError (beyond the largest magnitude) and
    ValueError (sqrt of a negative value, ln of a value <= 0). A result
    below the smallest magnitude is zero. An int operand is made a Real6
    first; a float operand is refused, since its conversion would round
    unseen: write Real6(x).

    Comparison is numeric, with Real6, int, float, Fraction and Decimal,
    every zero equal to 0. float(x), x.to_fraction() and x.to_decimal() are
    exact; int(x) truncates. str(x) is the shortest text that reads back to
    the same six bytes.
    """

    __slots__ = ("_bytes",)

    def __init__(self, value=0):
        if isinstance(value, Real6):
            data = value._bytes
        elif isinstance(value, (bytes, bytearray, memoryview)):
            data = bytes(value)
            if len(data) != 6:
                raise ValueError("Real6: six bytes, not %d" % len(data))
        elif isinstance(value, int):
            if value in _INT32:
                out = ctypes.create_string_buffer(6)
                lib.real6_from_int(value, out)
                data = out.raw
            elif value.bit_length() > 200:  # far beyond the largest, 2**127
                raise OverflowError("Real6(%d bits): beyond the largest six-byte real "
                                    "(about 1.7e38)" % value.bit_length())
            else:
                data = _read(str(int(value)), True)._bytes
        elif isinstance(value, float):
            data = _call(lib.real6_from_double, lambda: "Real6(%r)" % value, value)._bytes
        elif isinstance(value, (str, Decimal)):
            data = _read(str(value), True)._bytes
        else:
            raise TypeError("Real6: from bytes, int, float, str, Decimal or Real6, not %s"
                            % type(value).__name__)
        object.__setattr__(self, "_bytes", data)

    @classmethod
    def _of(cls, data):
        x = object.__new__(cls)
        object.__setattr__(x, "_bytes", data)
        return x

    @classmethod
    def parse(cls, text):
        """text read by the old program's reader (its token rules and its
        own rounded steps); ValueError when it is no number for it."""
        return _read(text, False)

    @classmethod
    def fromhex(cls, text):
        """From twelve hexadecimal digits of the bytes in storage order."""
        return cls(bytes.fromhex(text))

    def __setattr__(self, name, value):
        raise AttributeError("Real6 is immutable")

    def __reduce__(self):
        return (Real6, (self._bytes,))

    # The value's forms.

    def __bytes__(self):
        return self._bytes

    def hex(self):
        """The six bytes in storage order as twelve hexadecimal digits."""
        return self._bytes.hex().upper()

    def is_zero(self):
        return self._bytes[0] == 0

    def as_integer_ratio(self):
        """The exact value as a pair of integers, the denominator positive."""
        if self.is_zero():
            return 0, 1
        b = self._bytes
        significand = int.from_bytes(b[1:6], "little") & (2**39 - 1) | 2**39
        if b[5] & 0x80:
            significand = -significand
        power = b[0] - 129 - 39
        if power >= 0:
            return significand << power, 1
        ratio = Fraction(significand, 2**-power)
        return ratio.numerator, ratio.denominator

    def to_fraction(self):
        """The exact value as a fractions.Fraction."""
        return Fraction(*self.as_integer_ratio())

    def to_decimal(self):
        """The exact value as a decimal.Decimal (every six-byte real has a
        finite decimal expansion; no context rounds it)."""
        return Decimal(float(self))

    def __float__(self):
        return lib.real6_to_double(self._bytes)

    def __int__(self):
        return int(self.to_fraction())

    def __bool__(self):
        return not self.is_zero()

    def __str__(self):
        out = ctypes.create_string_buffer(32)
        length = lib.real6_shortest(self._bytes, out, 32)
        return out.raw[:length].decode("ascii")

    def __repr__(self):
        return "Real6('%s')" % self

    def __format__(self, format_spec):
        return format(float(self), format_spec) if format_spec else str(self)

    def format(self, width=17, decimals=-1):
        """The old program's writer: the fixed form with decimals >= 0
        decimals, else the scientific form with width - 6 significant
        digits, right-justified in width (the default is its data files'
        form, " 1.0000000000E+00")."""
        size = max(width, 64) + 1
        out = ctypes.create_string_buffer(size)
        length = lib.real6_format(self._bytes, width, decimals, out, size)
        return out.raw[:length].decode("ascii")

    # Comparison: numeric, all zeros equal.

    def _order(self, other):
        if isinstance(other, Real6):
            return lib.real6_compare(self._bytes, other._bytes)
        if isinstance(other, (int, float)):
            mine = float(self)  # exact, and float with int compares exactly
        elif isinstance(other, Fraction):
            mine = self.to_fraction()
        elif isinstance(other, Decimal):
            mine = self.to_decimal()
        else:
            return NotImplemented
        if mine == other:
            return 0
        if mine < other:
            return -1
        if mine > other:
            return 1
        return None  # NaN

    def __eq__(self, other):
        order = self._order(other)
        return order if order is NotImplemented else order == 0

    def __ne__(self, other):
        order = self._order(other)
        return order if order is NotImplemented else order != 0

    def __lt__(self, other):
        order = self._order(other)
        return order if order is NotImplemented else order == -1

    def __le__(self, other):
        order = self._order(other)
        return order if order is NotImplemented else order in (-1, 0)

    def __gt__(self, other):
        order = self._order(other)
        return order if order is NotImplemented else order == 1

    def __ge__(self, other):
        order = self._order(other)
        return order if order is NotImplemented else order in (0, 1)

    def __hash__(self):
        return hash(float(self))  # equal to the hash of an equal int, float or Fraction

    # Arithmetic, the library's own.

    def _binary(self, function, symbol, other, reflected=False):
        if isinstance(other, int) and not isinstance(other, bool):
            other = Real6(other)
        elif not isinstance(other, Real6):
            return NotImplemented
        x, y = (other, self) if reflected else (self, other)
        return _call(function, lambda: "%r %s %r" % (x, symbol, y), x._bytes, y._bytes)

    def __add__(self, other):
        return self._binary(lib.real6_add, "+", other)

    def __radd__(self, other):
        return self._binary(lib.real6_add, "+", other, True)

    def __sub__(self, other):
        return self._binary(lib.real6_subtract, "-", other)

    def __rsub__(self, other):
        return self._binary(lib.real6_subtract, "-", other, True)

    def __mul__(self, other):
        return self._binary(lib.real6_multiply, "*", other)

    def __rmul__(self, other):
        return self._binary(lib.real6_multiply, "*", other, True)

    def __truediv__(self, other):
        return self._binary(lib.real6_divide, "/", other)

    def __rtruediv__(self, other):
        return self._binary(lib.real6_divide, "/", other, True)

    def __neg__(self):
        out = ctypes.create_string_buffer(6)
        lib.real6_negate(self._bytes, out)
        return Real6._of(out.raw)

    def __pos__(self):
        return self

    def __abs__(self):
        return -self if self < 0 else self

    def square(self):
        """x * x, as the old program squares."""
        return _call(lib.real6_square, lambda: "square(%r)" % self, self._bytes)

    def sqrt(self):
        """The old program's square root; ValueError for a negative value."""
        return _call(lib.real6_sqrt, lambda: "sqrt(%r)" % self, self._bytes)

    def ln(self):
        """The old program's natural logarithm; ValueError for a value <= 0."""
        return _call(lib.real6_ln, lambda: "ln(%r)" % self, self._bytes)

    def exp(self):
        """The old program's exponential; OverflowError beyond about 88.03
        in magnitude (for either sign)."""
        return _call(lib.real6_exp, lambda: "exp(%r)" % self, self._bytes)
