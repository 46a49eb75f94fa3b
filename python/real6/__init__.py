"""The six-byte real of old DOS-era programs and their binary data files,
exact to the last bit, for numpy.

A six-byte real is six bytes in storage order: byte 0 the exponent byte
(bias 129, 0 means zero), bytes 1 to 5 the 39 fraction bits from the least
significant up, the sign in the top bit of byte 5. Every such value is
exactly a double, so conversion to float64 loses nothing; conversion from
float64 rounds to the nearest real, a value exactly halfway going to the
larger magnitude. Any value whose exponent byte is 0 is zero, whatever its
other bytes hold: it converts to 0.0 and to "0", and back to six zero bytes.

Whole arrays convert in one call of the C library libreal6, which the
package loads beside itself (see _library):

    to_float64(data, *, stride=6, offset=0, count=None)  -> float64 array
    from_float64(values)                                  -> bytes
    to_text(data, form="shortest", *, stride=6, offset=0, count=None)
                                                          -> list of str
    from_text(texts, reader="exact")                      -> bytes
    read_records(file, record_length, fields, *, offset=0, count=None)
                                                          -> structured array

and Real6 is one value, with exact conversions to fractions.Fraction and
decimal.Decimal and the old program's arithmetic and functions.
"""

import numbers
import operator
import os
import warnings
from collections.abc import Mapping
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from . import _library
from ._library import BAD_NUMBER, INVALID_OPERATION, OVERFLOW, lib
from ._scalar import Real6

__all__ = ["Real6", "to_float64", "from_float64", "to_text", "from_text", "read_records",
           "PartialRecordWarning", "library_path", "__version__"]

__version__ = _library.VERSION

_RECORD_CHUNK_BYTES = 1 << 22  # records converted at a time
_THREADED_BYTES = 1 << 26  # from this size on, by two threads


def library_path():
    """The file of the libreal6 shared library that the package loaded."""
    return _library.path()


class PartialRecordWarning(UserWarning):
    """A file ends inside a record: read_records leaves that record out."""


def _index(value, what, least):
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError("%s: an integer, not %s" % (what, type(value).__name__)) from None
    if value < least:
        raise ValueError("%s: %d, less than %d" % (what, value, least))
    return value


def _bytes_of(data):
    """data as a one-dimensional contiguous uint8 array, a view where it can be."""
    if isinstance(data, np.ndarray):
        if data.dtype != np.uint8:
            raise TypeError("data: a bytes-like object or a uint8 array, not an array of %s"
                            % data.dtype)
        return np.ascontiguousarray(data).reshape(-1)
    if isinstance(data, str):
        raise TypeError("data: a bytes-like object or a uint8 array, not str")
    try:
        return np.frombuffer(data, dtype=np.uint8)
    except (TypeError, ValueError, BufferError) as error:
        try:
            return np.frombuffer(bytes(memoryview(data)), dtype=np.uint8)
        except TypeError:
            raise TypeError("data: a bytes-like object or a uint8 array, not %s"
                            % type(data).__name__) from error


def _field_count(size, offset, stride, count):
    offset = _index(offset, "offset", 0)
    stride = _index(stride, "stride", 1)
    available = 0 if size < offset + 6 else (size - offset - 6) // stride + 1
    if count is None:
        return offset, stride, available
    count = _index(count, "count", 0)
    if count > available:
        raise ValueError("count: %d, but %d bytes hold %d fields at offset %d with stride %d"
                         % (count, size, available, offset, stride))
    return offset, stride, count


def to_float64(data, *, stride=6, offset=0, count=None):
    """The six-byte reals in data as a float64 numpy array, each exactly.

    data is any bytes-like object (bytes, bytearray, memoryview, mmap, ...)
    or a uint8 array. Field i is the six bytes at offset + i * stride: the
    default stride of 6 takes reals that follow one another, a record's
    length takes the field at offset of every fixed-length record. count
    is the number of fields (default: every whole field in data); asking
    for more than data holds is a ValueError. A zero of any bytes gives
    +0.0.
    """
    buffer = _bytes_of(data)
    offset, stride, count = _field_count(buffer.size, offset, stride, count)
    out = np.empty(count, dtype=np.float64)
    if count:
        lib.real6_to_doubles(buffer.ctypes.data, offset, stride, count, out.ctypes.data)
    return out


def _from_double_error(index, value):
    status = lib.real6_from_double(value, bytes(6))
    if status == INVALID_OPERATION:
        return ValueError("from_float64: value %d is NaN, which no six-byte real is" % index)
    return OverflowError("from_float64: value %d (%r) is beyond the largest six-byte real "
                         "(about 1.7e38)" % (index, value))


def from_float64(values):
    """The nearest six-byte reals to values, as bytes, six for each value.

    values is anything numpy.asarray makes float64 of (an array, a list of
    numbers, one number). Each rounds to the nearest real, a value exactly
    halfway going to the larger magnitude; one below the smallest magnitude
    (about 2.9e-39) gives zero. A value above the largest magnitude or an
    infinity raises OverflowError, a NaN ValueError; the message names the
    first such value's index.
    """
    array = np.ascontiguousarray(values, dtype=np.float64).reshape(-1)
    count = array.size
    out = np.empty(6 * count, dtype=np.uint8)
    if count:
        first = lib.real6_from_doubles(array.ctypes.data, count, out.ctypes.data, 0, 6, None)
        if first < count:
            raise _from_double_error(first, float(array[first]))
    return out.tobytes()


def _parse_form(form):
    if not isinstance(form, str):
        raise TypeError("form: a str, not %s" % type(form).__name__)
    name, colon, digits = form.partition(":")
    number = None
    if colon:
        if not digits.isdigit() or not digits.isascii() or int(digits) > 255:
            raise ValueError("form %r: the number must be 0 to 255" % form)
        number = int(digits)
    if name in ("shortest", "double") and number is None:
        return name, None
    if name == "sci":
        return name, 17 if number is None else number
    if name == "fixed" and number is not None:
        return name, number
    raise ValueError("form %r: 'shortest', 'sci', 'sci:WIDTH', 'fixed:DECIMALS' or 'double'"
                     % form)


def _double_text(d):
    """The shortest text of a double as C++'s std::to_chars writes it: the
    shortest digits that read back, fixed or scientific, whichever is
    shorter (fixed when they tie)."""
    if d == 0:
        return "0"
    text = repr(abs(d))  # Python's repr has the same shortest digits
    mantissa, _, exponent = text.partition("e")
    whole, _, fraction = mantissa.partition(".")
    digits = (whole + fraction).lstrip("0")
    point = len(whole) - 1 + (int(exponent) if exponent else 0)  # of the leading digit
    if whole == "0":
        point = -(len(fraction) - len(fraction.lstrip("0"))) - 1
    digits = digits.rstrip("0") or "0"
    if point >= len(digits) - 1:
        # An integer: of the texts of its length, the exact one.
        fixed = str(round(abs(d)))
    elif point >= 0:
        fixed = digits[:point + 1] + "." + digits[point + 1:]
    else:
        fixed = "0." + "0" * (-point - 1) + digits
    scientific = digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + \
        "e%s%02d" % ("-" if point < 0 else "+", abs(point))
    chosen = fixed if len(fixed) <= len(scientific) else scientific
    return "-" + chosen if d < 0 else chosen


def to_text(data, form="shortest", *, stride=6, offset=0, count=None):
    """The six-byte reals in data as a list of decimal texts.

    data, stride, offset and count as for to_float64. The forms are those
    of the converter real6conv:

    - "shortest": the shortest text that the exact reader (from_text) reads
      back to the same six bytes ("0.1", "-1.5", "1.701411834603E+38");
    - "sci" or "sci:WIDTH": the old program's scientific form, width 17
      unless given ("1.0000000000E+00", 11 significant digits);
    - "fixed:DECIMALS": its fixed form with that many decimals;
    - "double": the shortest text of the exact double.

    The old program's forms lose their leading blanks.
    """
    kind, number = _parse_form(form)
    if kind == "double":
        return [_double_text(d) for d in to_float64(data, stride=stride, offset=offset,
                                                      count=count).tolist()]
    buffer = _bytes_of(data)
    offset, stride, count = _field_count(buffer.size, offset, stride, count)
    if count == 0:
        return []
    # At most 31 bytes a shortest text, 64 or the width a written one, and
    # the separator.
    each = 32 if kind == "shortest" else max(number, 64) + 1
    size = count * each + 1
    out = np.empty(size, dtype=np.uint8)
    if kind == "shortest":
        length = lib.real6_shortest_texts(buffer.ctypes.data, offset, stride, count, b"\n",
                                          out.ctypes.data, size, None)
    else:
        width, decimals = (number, -1) if kind == "sci" else (0, number)
        length = lib.real6_format_texts(buffer.ctypes.data, offset, stride, count, width,
                                        decimals, b"\n", out.ctypes.data, size, None)
    texts = out[:length].tobytes().decode("ascii").split("\n")
    del texts[-1]  # after the last separator
    if kind != "shortest":
        texts = [text.lstrip(" ") for text in texts]
    return texts


def _parse_error(index, text, exact):
    status = (lib.real6_parse_exact if exact else lib.real6_parse)(text, len(text), bytes(6))
    shown = text.decode("utf-8", "replace")
    if status == OVERFLOW:
        return OverflowError("from_text: text %d (%r) is beyond the largest six-byte real "
                             "(about 1.7e38)" % (index, shown))
    return ValueError("from_text: text %d (%r) is not a number for the %s reader"
                      % (index, shown, "exact" if exact else "program's"))


def from_text(texts, reader="exact"):
    """Decimal texts read into six-byte reals, as bytes, six for each text.

    texts is a sequence (or any iterable) of str or bytes, one number each,
    with nothing around it. reader "exact" reads any length of decimal text
    to the nearest real, a value exactly halfway going to the larger
    magnitude (optional sign, digits with an optional point, optional
    exponent E or e with an optional sign); "program" reads as the old
    program does, by its own rounded steps and its limits (at most 64
    bytes, an exponent of -63 to 63, which may also be $ and hexadecimal
    digits). A text that is no number raises ValueError; one beyond the
    largest magnitude raises OverflowError for the exact reader (the old
    program's reader refuses it as no number). The message names the
    first such text's index.
    """
    if reader not in ("exact", "program"):
        raise ValueError("reader %r: 'exact' or 'program'" % (reader,))
    if isinstance(texts, (str, bytes)):
        raise TypeError("texts: a sequence of texts, not one text")
    encoded = [text if isinstance(text, bytes) else str(text).encode("utf-8", "replace")
               for text in texts]
    count = len(encoded)
    if count == 0:
        return b""
    joined = b"".join(encoded)
    ends = np.fromiter(map(len, encoded), dtype=np.uintp, count=count).cumsum(dtype=np.uintp)
    out = np.empty(6 * count, dtype=np.uint8)
    exact = reader == "exact"
    parse = lib.real6_parse_exact_texts if exact else lib.real6_parse_texts
    first = parse(joined, ends.ctypes.data, count, out.ctypes.data, 0, 6, None)
    if first < count:
        raise _parse_error(first, encoded[first], exact)
    return out.tobytes()


def _columns(fields, record_length):
    if isinstance(fields, numbers.Integral):
        fields = [fields]
    if isinstance(fields, Mapping):
        pairs = [(str(name), at) for name, at in fields.items()]
    else:
        pairs = [("at_%d" % _index(at, "field offset", 0), at) for at in fields]
    if not pairs:
        raise ValueError("fields: no field given")
    columns = []
    for name, at in pairs:
        at = _index(at, "field offset", 0)
        if at + 6 > record_length:
            raise ValueError("field %r at offset %d does not fit a record of %d bytes"
                             % (name, at, record_length))
        columns.append((name, at))
    if len({name for name, _ in columns}) != len(columns):
        raise ValueError("fields: a name is given twice")
    return columns


def read_records(file, record_length, fields, *, offset=0, count=None):
    """The six-byte reals of fixed-length records in a binary file, as a
    numpy structured array with one float64 column per field.

    file is a path or an open binary file. The records begin after offset
    bytes (a header) and are record_length bytes each. fields gives the
    reals' byte offsets within a record: a sequence of offsets, whose
    columns are named "at_OFFSET" (as real6conv --header names them), a
    mapping {name: offset}, or one offset. count is the number of records
    (default: every whole record to the end of the file).

    The file is memory-mapped (numpy.memmap) and converted a few MiB at a
    time (by two threads for a large file), so a file larger than memory
    streams through; only the result must fit. A file that ends inside a record gives the whole records
    before it: without count the partial record is left out with a
    PartialRecordWarning that names it; a count beyond the whole records
    is a ValueError, as is an offset beyond the end of the file.
    """
    record_length = _index(record_length, "record_length", 1)
    columns = _columns(fields, record_length)
    offset = _index(offset, "offset", 0)
    if isinstance(file, (str, bytes, os.PathLike)):
        name = os.fsdecode(file)
        size = os.stat(file).st_size
    else:
        name = getattr(file, "name", repr(file))
        size = os.fstat(file.fileno()).st_size
    if offset > size:
        raise ValueError("%s: %d bytes, which end before the first record at offset %d"
                         % (name, size, offset))
    whole, rest = divmod(size - offset, record_length)
    if count is None:
        count = whole
        if rest:
            warnings.warn(PartialRecordWarning(
                "%s: ends inside record %d (%d of its %d bytes); the %d whole records are read"
                % (name, whole, rest, record_length, whole)), stacklevel=2)
    else:
        count = _index(count, "count", 0)
        if count > whole:
            raise ValueError("%s: holds %d whole records of %d bytes after offset %d, not %d"
                             % (name, whole, record_length, offset, count))
    result = np.empty(count, dtype=[(column, np.float64) for column, _ in columns])
    if count == 0:
        return result
    mapped = np.memmap(file, dtype=np.uint8, mode="r", offset=offset,
                       shape=(count * record_length,))
    try:
        address = mapped.ctypes.data
        # A part of the records at a time, each column through a contiguous
        # scratch array that stays in the cache (a lone column, contiguous in
        # the result, in place). A large file's parts go to two threads, which
        # keeps up with a fast disk where one does not (the library is pure
        # and ctypes lets go of the GIL while it converts).
        step = max(1, _RECORD_CHUNK_BYTES // record_length)

        def convert(start):
            n = min(step, count - start)
            base = address + start * record_length
            if len(columns) == 1:
                lib.real6_to_doubles(base, columns[0][1], record_length, n,
                                     result.ctypes.data + 8 * start)
                return
            scratch = np.empty(n, dtype=np.float64)
            for column, at in columns:
                lib.real6_to_doubles(base, at, record_length, n, scratch.ctypes.data)
                result[column][start:start + n] = scratch

        starts = range(0, count, step)
        if count * record_length < _THREADED_BYTES or (os.cpu_count() or 1) < 2:
            for start in starts:
                convert(start)
        else:
            with ThreadPoolExecutor(2) as threads:
                for _ in threads.map(convert, starts):
                    pass
        return result
    finally:
        del mapped  # the mapping goes with its last reference
