"""read_records on generated files: fields named and numbered, a header,
counts, several parts of a file, and files that end inside a record."""

import random
import warnings

import numpy as np
import pytest

import real6
from reference import every_exponent, exact

VALUES = every_exponent(per_sign=4)


def make_records(path, n, length=20, fields=(0, 7, 14), header=b"", tail=b"", seed=1):
    """n records of length bytes with reals at fields and random bytes
    between them; returns the reals of each field."""
    rng = random.Random(seed)
    columns = {at: [] for at in fields}
    data = bytearray(header)
    for _ in range(n):
        record = bytearray(rng.getrandbits(8) for _ in range(length))
        for at in fields:
            six = rng.choice(VALUES)
            record[at:at + 6] = six
            columns[at].append(six)
        data += record
    path.write_bytes(bytes(data + tail))
    return columns


def test_numbered_and_named_fields_after_a_header(tmp_path):
    path = tmp_path / "prices.dat"
    columns = make_records(path, 500, header=b"H" * 128)
    table = real6.read_records(path, 20, [0, 14, 7], offset=128)
    assert table.dtype.names == ("at_0", "at_14", "at_7")
    assert table.shape == (500,)
    for at in (0, 7, 14):
        assert table["at_%d" % at].tolist() == [float(exact(six)) for six in columns[at]]
    named = real6.read_records(str(path), 20, {"price": 7, "cost": 0}, offset=128, count=3)
    assert named.dtype.names == ("price", "cost")
    assert named["price"].tolist() == table["at_7"][:3].tolist()
    one = real6.read_records(path, 20, 14, offset=128 + 20 * 498)
    assert one.dtype.names == ("at_14",) and one["at_14"].tolist() == table["at_14"][498:].tolist()
    with open(path, "rb") as file:
        assert np.array_equal(real6.read_records(file, 20, [0, 14, 7], offset=128), table)


@pytest.mark.parametrize("threaded", [False, True])
def test_many_parts_of_a_file_give_what_one_conversion_gives(tmp_path, monkeypatch, threaded):
    path = tmp_path / "big.dat"
    make_records(path, 3001, length=13, fields=(0, 7), seed=2)
    monkeypatch.setattr(real6, "_RECORD_CHUNK_BYTES", 13 * 64 + 5)  # 64 records a part
    monkeypatch.setattr(real6, "_THREADED_BYTES", 0 if threaded else 1 << 40)
    data = path.read_bytes()
    table = real6.read_records(path, 13, [7, 0], offset=13)
    assert np.array_equal(table["at_7"], real6.to_float64(data, stride=13, offset=20))
    assert np.array_equal(table["at_0"], real6.to_float64(data, stride=13, offset=13))
    one = real6.read_records(path, 13, 7, count=2999)
    assert np.array_equal(one["at_7"], real6.to_float64(data, stride=13, offset=7, count=2999))


def test_a_file_that_ends_inside_a_record(tmp_path):
    path = tmp_path / "cut.dat"
    columns = make_records(path, 10, tail=b"\x81\x00\x00\x00\x00\x00\x00\x00\x00", seed=3)
    with pytest.warns(real6.PartialRecordWarning, match=r"ends inside record 10 \(9 of its 20"):
        table = real6.read_records(path, 20, [0, 7])
    assert table["at_0"].tolist() == [float(exact(six)) for six in columns[0]]
    # Asking for the whole records only is no warning; asking for more fails.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert real6.read_records(path, 20, [0], count=10).shape == (10,)
    with pytest.raises(ValueError, match="holds 10 whole records of 20 bytes after offset 0, not 11"):
        real6.read_records(path, 20, [0], count=11)
    # A file shorter than one record, and one that ends before the first.
    short = tmp_path / "short.dat"
    short.write_bytes(b"\x81\x00\x00")
    with pytest.warns(real6.PartialRecordWarning, match="ends inside record 0"):
        assert real6.read_records(short, 6, [0]).shape == (0,)
    with pytest.raises(ValueError, match="end before the first record at offset 4"):
        real6.read_records(short, 6, [0], offset=4)


def test_empty_files_and_bad_arguments(tmp_path):
    empty = tmp_path / "empty.dat"
    empty.write_bytes(b"")
    table = real6.read_records(empty, 6, {"x": 0})
    assert table.shape == (0,) and table.dtype.names == ("x",)
    path = tmp_path / "r.dat"
    make_records(path, 2)
    for fields, record_length, message in [([15], 20, "at offset 15 does not fit a record of 20"),
                                           ([], 20, "no field"), ({"a": 0, "b": -1}, 20, "less than 0"),
                                           ([0], 0, "record_length: 0")]:
        with pytest.raises(ValueError, match=message):
            real6.read_records(path, record_length, fields)
    with pytest.raises(FileNotFoundError):
        real6.read_records(tmp_path / "missing.dat", 20, [0])
