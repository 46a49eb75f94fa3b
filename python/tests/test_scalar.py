"""The Real6 scalar: its conversions against exact Fractions, and its
arithmetic and functions against the independent model of the old
program's arithmetic (tests/reference/real6_model.py), failures as
Python's exceptions."""

import math
import pickle
import random
import sys
from decimal import Decimal
from fractions import Fraction
from pathlib import Path

import pytest

from real6 import Real6
from reference import LARGEST, SMALLEST, every_exponent, exact, nearest, pack

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "reference"))
import real6_model as model  # noqa: E402


def as_model(x):
    return int.from_bytes(bytes(x), "little")


def of_model(value):
    return Real6(value.to_bytes(6, "little"))


def test_conversions_are_exact_over_every_exponent_byte():
    for six in every_exponent(per_sign=3):
        x = Real6(six)
        q = exact(six)
        assert x.to_fraction() == q and Fraction(*x.as_integer_ratio()) == q
        assert Fraction(x.to_decimal()) == q and Fraction(float(x)) == q
        assert int(x) == int(q)  # towards zero
        assert Real6(str(x)).hex() == (nearest(q)).hex().upper()
        assert bytes(Real6(float(x))) == nearest(q)
        assert bool(x) == (q != 0)
        assert x == q and x == float(q) and hash(x) == hash(q)


def test_construction():
    assert bytes(Real6()) == bytes(6)
    assert Real6(12).hex() == "840000000040"
    assert Real6(-2**31).to_fraction() == -2**31
    assert Real6(2**40 - 1).to_fraction() == 2**40 - 1  # 40 bits: exact
    assert Real6(2**40 + 1).to_fraction() == 2**40 + 2  # halfway: up
    assert Real6(2**41 - 1).to_fraction() == 2**41
    assert Real6(Decimal("0.1")) == Real6("0.1") == Real6(0.1)
    assert Real6("0.1").hex() == "7DCDCCCCCC4C"
    assert Real6.parse("1E$A") == Real6(10**10)
    assert Real6.fromhex("FFFFFFFFFF7F").to_fraction() == LARGEST
    assert Real6(bytearray(b"\x01" + bytes(5))).to_fraction() == SMALLEST
    assert Real6(1e-40) == 0 and bytes(Real6(-0.0)) == bytes(6)
    failures = [(b"\x81", ValueError, "six bytes, not 1"), ("1e39", OverflowError, "beyond"),
                (10**39, OverflowError, "beyond"), (2**300, OverflowError, "beyond"),
                (math.inf, OverflowError, "beyond"), (math.nan, ValueError, "invalid"),
                ("0x10", ValueError, "not a number"), (" 1", ValueError, "not a number"),
                (Decimal("NaN"), ValueError, "not a number"), ([1], TypeError, "not list"),
                (Fraction(1, 3), TypeError, "not Fraction")]
    for value, error, message in failures:
        with pytest.raises(error, match=message):
            Real6(value)
    with pytest.raises(ValueError):
        Real6.parse("1e39")
    with pytest.raises(AttributeError):
        Real6(1)._bytes = bytes(6)


def test_texts():
    x = Real6("3.25")
    assert str(x) == "3.25" and repr(x) == "Real6('3.25')"
    assert x.format() == " 3.2500000000E+00" and x.format(10) == " 3.250E+00"
    assert x.format(7, 3) == "  3.250" and x.format(100, 2) == " " * 96 + "3.25"
    assert f"{x}" == "3.25" and f"{x:.3f}" == "3.250"
    assert str(Real6(b"\x00\x12\x34\x56\x78\x9a")) == "0"


def generated(rng):
    return pack(rng.choice([rng.randint(1, 255), rng.randint(120, 140)]), rng.random() < 0.5,
                rng.getrandbits(39))


def test_arithmetic_is_the_models_and_its_failures_are_exceptions():
    rng = random.Random(6)
    ops = [(Real6.__add__, model.add_core), (Real6.__sub__, model.sub_core),
           (Real6.__mul__, model.mul_core), (Real6.__truediv__, model.div_core)]
    for _ in range(2000):
        x, y = Real6(generated(rng)), Real6(generated(rng))
        for op, core in ops:
            value, overflow = core(as_model(x), as_model(y))
            if overflow:
                with pytest.raises(OverflowError):
                    op(x, y)
            else:
                assert bytes(op(x, y)) == bytes(of_model(value)), (op, x, y)
        assert (x < y) == (model.compare(as_model(x), as_model(y)) < 0)
        value, overflow = model.mul_core(as_model(x), as_model(x))
        if overflow:
            with pytest.raises(OverflowError):
                x.square()
        else:
            assert bytes(x.square()) == bytes(of_model(value))
    three, one = Real6(3), Real6(1)
    assert (one / three).hex() == "7FABAAAAAA2A" and (1 / three) == one / three
    assert 2 - one == one and one - 2 == -one and 3 * (one / three) == one and one + 1 == 2
    big = Real6.fromhex("FFFFFFFFFF7F")
    for failing, error in [(lambda: one / 0, ZeroDivisionError),
                           (lambda: Real6(0) / Real6(0), ZeroDivisionError),
                           (lambda: big + big, OverflowError), (lambda: big * 2, OverflowError),
                           (lambda: big.square(), OverflowError),
                           (lambda: Real6(-1).sqrt(), ValueError),
                           (lambda: Real6(0).ln(), ValueError), (lambda: big.exp(), OverflowError)]:
        with pytest.raises(error):
            failing()
    with pytest.raises(TypeError):
        one + 0.5
    with pytest.raises(TypeError):
        one * "2"
    tiny = Real6.fromhex("010000000000") * Real6("0.5")  # below the smallest: zero, no failure
    assert bytes(tiny) == bytes(6)


def test_functions_are_the_models():
    rng = random.Random(7)
    edges = ["87E2C7330F30", "87E3C7330F30", "87E2C7330FB0", "87E3C7330FB0", "810000000000"]
    arguments = [Real6.fromhex(h) for h in edges] + [Real6(generated(rng)) for _ in range(600)]
    for x in arguments:
        for method, fn in [(Real6.sqrt, model.real_sqrt), (Real6.ln, model.real_ln),
                           (Real6.exp, model.real_exp)]:
            try:
                want = fn(as_model(x))
            except model.Stop as stop:
                with pytest.raises({205: OverflowError, 207: ValueError}[stop.code]):
                    method(x)
            else:
                assert bytes(method(x)) == bytes(of_model(want)), (method, x)


def test_comparison_and_hashing():
    stray_zero = Real6(b"\x00\x12\x34\x56\x78\x9a")
    assert stray_zero == Real6(0) == 0 == 0.0 == Fraction(0) == Decimal(0)
    assert hash(stray_zero) == hash(0) and len({stray_zero, Real6(0), Real6(-0.0)}) == 1
    x = Real6("0.1")
    assert x != 0.1 and x > 0.1 and x < Fraction(1, 9) and x >= Decimal(x.to_decimal())
    assert x > -x and -x < 0 and abs(-x) == x and +x is x
    assert not (x < math.nan) and not (x == math.nan) and x != math.nan
    assert sorted([Real6(3), Real6(-1), Real6(2)]) == [-1, 2, 3]
    assert pickle.loads(pickle.dumps(x)) == x and bytes(pickle.loads(pickle.dumps(x))) == bytes(x)
    assert (x == "0.1") is False
    with pytest.raises(TypeError):
        x < "0.1"
