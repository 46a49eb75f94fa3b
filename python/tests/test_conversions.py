"""to_float64, from_float64, to_text and from_text against exact Fraction
arithmetic, over every exponent byte and both signs, in fields of records."""

import math
import os
import random
import subprocess
from fractions import Fraction

import numpy as np
import pytest

import real6
from reference import LARGEST, SMALLEST, Overflow, every_exponent, exact, nearest, pack

VALUES = every_exponent()
DATA = b"".join(VALUES)


def canonical(six):
    """Six bytes as the conversions give them back: a zero as six zeros."""
    return bytes(6) if six[0] == 0 else six


def test_to_float64_is_exact_for_every_exponent_byte_and_sign():
    doubles = real6.to_float64(DATA)
    assert doubles.dtype == np.float64 and doubles.shape == (len(VALUES),)
    for six, d in zip(VALUES, doubles.tolist()):
        assert Fraction(d) == exact(six), six.hex()
        if six[0] == 0:
            assert math.copysign(1.0, d) == 1.0, six.hex()  # +0.0, sign bit or not


def test_from_float64_gives_the_same_bytes_back():
    assert real6.from_float64(real6.to_float64(DATA)) == b"".join(map(canonical, VALUES))


def test_shortest_texts_read_back_to_the_same_bytes():
    texts = real6.to_text(DATA)
    assert len(texts) == len(VALUES)
    for six, text in zip(VALUES, texts):
        assert nearest(Fraction(text)) == canonical(six), (six.hex(), text)
    assert real6.from_text(texts) == b"".join(map(canonical, VALUES))


def test_fields_of_records_by_stride_offset_and_count():
    # 15-byte records: a real at 2 and one at 9, other bytes around them.
    rng = random.Random(3)
    n = len(VALUES) // 2
    records = bytearray()
    for i in range(n):
        records += bytes([rng.getrandbits(8), rng.getrandbits(8)]) + VALUES[2 * i]
        records += bytes([rng.getrandbits(8)]) + VALUES[2 * i + 1]
    records += b"\x81\x00"  # a partial record: no field of it is taken
    at9 = real6.to_float64(records, stride=15, offset=9)
    assert [Fraction(d) for d in at9.tolist()] == [exact(VALUES[2 * i + 1]) for i in range(n)]
    array = np.frombuffer(bytes(records), dtype=np.uint8)
    assert np.array_equal(real6.to_float64(array, stride=15, offset=2, count=5),
                          real6.to_float64(b"".join(VALUES[0:10:2])))
    # A uint8 array that is not contiguous, and other bytes-like objects.
    grid = np.frombuffer(DATA[:600], dtype=np.uint8).reshape(100, 6)
    assert np.array_equal(real6.to_float64(grid[::2]),
                          real6.to_float64(b"".join(VALUES[0:100:2])))
    assert np.array_equal(real6.to_float64(memoryview(bytearray(DATA))), real6.to_float64(DATA))
    assert real6.to_text(records, stride=15, offset=9, count=2) == real6.to_text(
        VALUES[1] + VALUES[3])
    with pytest.raises(ValueError, match="count: 6, but 36 bytes hold 5 fields"):
        real6.to_float64(b"\x81" * 36, stride=7, offset=1, count=6)
    assert real6.to_float64(b"\x81" * 5).size == 0
    for bad, error in [(dict(stride=0), ValueError), (dict(offset=-1), ValueError),
                       (dict(count=-1), ValueError), (dict(stride=6.0), TypeError)]:
        with pytest.raises(error):
            real6.to_float64(DATA, **bad)
    with pytest.raises(TypeError, match="not an array of float64"):
        real6.to_float64(np.zeros(6))
    with pytest.raises(TypeError, match="not str"):
        real6.to_float64("810000000000")


def halfway_points():
    """For values over every exponent byte: the points halfway to the
    neighbours above and below, and the doubles just beside each."""
    rng = random.Random(9)
    for e in range(1, 256):
        for i in range(6):
            six = pack(e, i % 2 == 1, [0, 2**39 - 1, rng.getrandbits(39)][i % 3])
            q = exact(six)
            unit = Fraction(2) ** (e - 129 - 39)
            below = unit / 2 if six[1:6] in (bytes(5), bytes(4) + b"\x80") else unit
            for half in (q + math.copysign(1, q) * unit / 2, q - math.copysign(1, q) * below / 2):
                d = float(half)  # exact: halfway points need 41 bits
                assert Fraction(d) == half
                yield d
                yield math.nextafter(d, 0.0)
                yield math.nextafter(d, math.copysign(math.inf, d))


def test_from_float64_rounds_to_nearest_at_every_boundary():
    top = float(LARGEST)
    bottom = float(SMALLEST)
    edges = [top, float(LARGEST + Fraction(2**126, 2**40)), math.nextafter(top, math.inf),
             math.nextafter(float(LARGEST + Fraction(2**126, 2**40)), 0.0), 2.0**127, 1e300,
             bottom, math.nextafter(bottom, 0.0), bottom * (1 - 2**-41),
             math.nextafter(bottom * (1 - 2**-41), 0.0), 2.0**-129, 1e-300, 5e-324, 0.0, -0.0]
    values = list(halfway_points()) + edges + [-d for d in edges]
    for d in values:
        try:
            want = nearest(Fraction(d))
        except Overflow:
            with pytest.raises(OverflowError, match="value 0 "):
                real6.from_float64([d])
        else:
            assert real6.from_float64(d) == want, d.hex()
    finite = [d for d in values if abs(Fraction(d)) < LARGEST + Fraction(2**126, 2**40)]
    assert real6.from_float64(np.array(finite)) == b"".join(nearest(Fraction(d)) for d in finite)


@pytest.mark.parametrize("bad, error, message", [
    (math.nan, ValueError, "value 3 is NaN"),
    (math.inf, OverflowError, r"value 3 \(inf\) is beyond the largest"),
    (-math.inf, OverflowError, r"value 3 \(-inf\)"),
    (2.0**127, OverflowError, "value 3 "),
])
def test_from_float64_names_the_first_bad_value(bad, error, message):
    with pytest.raises(error, match=message):
        real6.from_float64([1.0, 2.0, -0.0, bad, math.nan, 4.0])


def test_exact_reader_rounds_decimal_text_to_nearest():
    rng = random.Random(12)
    texts = []
    for _ in range(3000):
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 30)))
        texts.append("%s%s%se%d" % (rng.choice(["", "-", "+"]), digits[:rng.randint(0, 3)],
                                    "." + digits, rng.randint(-70, 38)))
    wants = []
    for text in texts:
        try:
            wants.append(nearest(Fraction(text.replace("+", ""))))
        except Overflow:
            wants.append(None)
    fine = [t for t, w in zip(texts, wants) if w is not None]
    assert real6.from_text(fine) == b"".join(w for w in wants if w is not None)
    over = [t for t, w in zip(texts, wants) if w is None]
    assert over, "the cases include overflows"
    with pytest.raises(OverflowError, match="text 2 "):
        real6.from_text(["1", "2", over[0]])


def test_the_two_readers_and_their_failures():
    assert real6.from_text(["1E$A"], reader="program") == real6.from_text(["1e10"])
    assert real6.from_text([b"12", "0.5"], reader="program") == bytes.fromhex(
        "840000000040800000000000")
    cases = [
        (["1", "1E$A"], "exact", ValueError, r"text 1 \('1E\$A'\) is not a number for the exact"),
        (["1e39"], "program", ValueError, "text 0 .* for the program's reader"),
        (["1", "", "x"], "exact", ValueError, "text 1 "),
        (["1", " 1"], "program", ValueError, "text 1 "),
        (["1.5", "1e39"], "exact", OverflowError, r"text 1 \('1e39'\) is beyond"),
        (["0.5", "\u00bd"], "exact", ValueError, "text 1 "),
    ]
    for texts, reader, error, message in cases:
        with pytest.raises(error, match=message):
            real6.from_text(texts, reader=reader)
    with pytest.raises(TypeError):
        real6.from_text("1.5")
    with pytest.raises(ValueError, match="reader"):
        real6.from_text(["1"], reader="fast")
    assert real6.from_text([]) == b""
    assert real6.from_text(iter(["-0.000"])) == bytes(6)


def test_written_forms():
    data = real6.from_text(["1", "-0.5", "3.25", "0", "99.96", "-0.0004"])
    assert real6.to_text(data, "sci") == ["1.0000000000E+00", "-5.0000000000E-01",
                                          "3.2500000000E+00", "0.0000000000E+00",
                                          "9.9960000000E+01", "-4.0000000000E-04"]
    assert real6.to_text(data, "sci:9") == ["1.00E+00", "-5.00E-01", "3.25E+00", "0.00E+00",
                                            "1.00E+02", "-4.00E-04"]
    assert real6.to_text(data, "fixed:1") == ["1.0", "-0.5", "3.3", "0.0", "100.0", "-0.0"]
    for form in ["sci:256", "fixed", "shortest:2", "hex", "sci:-1", "fixed:1x"]:
        with pytest.raises(ValueError, match="form"):
            real6.to_text(data, form)


CONVERTER = os.environ.get("REAL6CONV")


@pytest.mark.skipif(not CONVERTER, reason="REAL6CONV does not name the converter to compare with")
@pytest.mark.parametrize("form", ["shortest", "sci", "sci:9", "sci:30", "fixed:0", "fixed:4",
                                  "fixed:11", "double"])
def test_every_form_is_the_converters(tmp_path, form):
    rng = random.Random(form)
    values = VALUES + [pack(rng.randint(100, 255), rng.random() < 0.5, rng.getrandbits(39))
                       for _ in range(4000)]
    path = tmp_path / "values.bin"
    path.write_bytes(b"".join(values))
    dump = subprocess.run([CONVERTER, "--dump", "--record-length=6", "--form=" + form, str(path)],
                          capture_output=True, text=True, check=True).stdout
    assert real6.to_text(path.read_bytes(), form) == [line.split(",")[1]
                                                       for line in dump.splitlines()]
