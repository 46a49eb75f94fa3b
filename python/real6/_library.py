"""Finds libreal6.so.1 and declares the C functions that the package calls.

The library is looked for, in this order: the file named by the environment
variable REAL6_LIBRARY (a build tree's library, for its tests); the library
installed beside the package, at the path from the package's directory that
the install wrote into _location.py (so any install prefix works, wherever
the loader looks); and the loader's own search for libreal6.so.1.
"""

import ctypes
import os

SONAME = "libreal6.so.1"
# The oldest library with every function declared below.
NEEDED = (1, 1, 0)

OK, DIVISION_BY_ZERO, OVERFLOW, INVALID_OPERATION, BAD_NUMBER = range(5)


def _candidates():
    named = os.environ.get("REAL6_LIBRARY")
    if named:
        return [named]
    found = []
    try:
        from . import _location
    except ImportError:
        pass
    else:
        here = os.path.dirname(os.path.abspath(__file__))
        found.append(os.path.normpath(os.path.join(here, _location.LIBRARY)))
    found.append(SONAME)
    return found


def _load():
    errors = []
    for candidate in _candidates():
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            errors.append(str(error))
    raise ImportError("real6: libreal6 cannot be loaded: " + "; ".join(errors))


lib = _load()

_P = ctypes.c_char_p  # six bytes in, or a buffer of six bytes out
_V = ctypes.c_void_p
_S = ctypes.c_size_t
_I = ctypes.c_int

_FUNCTIONS = [
    ("real6_version", [], ctypes.c_char_p),
    ("real6_status_text", [_I], ctypes.c_char_p),
    ("real6_add", [_P, _P, _P], _I),
    ("real6_subtract", [_P, _P, _P], _I),
    ("real6_multiply", [_P, _P, _P], _I),
    ("real6_divide", [_P, _P, _P], _I),
    ("real6_square", [_P, _P], _I),
    ("real6_negate", [_P, _P], None),
    ("real6_compare", [_P, _P], _I),
    ("real6_sqrt", [_P, _P], _I),
    ("real6_ln", [_P, _P], _I),
    ("real6_exp", [_P, _P], _I),
    ("real6_from_int", [ctypes.c_int32, _P], None),
    ("real6_to_double", [_P], ctypes.c_double),
    ("real6_from_double", [ctypes.c_double, _P], _I),
    ("real6_parse", [_P, _S, _P], _I),
    ("real6_parse_exact", [_P, _S, _P], _I),
    ("real6_format", [_P, _I, _I, _P, _S], _S),
    ("real6_shortest", [_P, _P, _S], _S),
    ("real6_to_doubles", [_V, _S, _S, _S, _V], None),
    ("real6_from_doubles", [_V, _S, _V, _S, _S, _V], _S),
    ("real6_shortest_texts", [_V, _S, _S, _S, ctypes.c_char, _V, _S, _V], _S),
    ("real6_format_texts", [_V, _S, _S, _S, _I, _I, ctypes.c_char, _V, _S, _V], _S),
    ("real6_parse_texts", [_V, _V, _S, _V, _S, _S, _V], _S),
    ("real6_parse_exact_texts", [_V, _V, _S, _V, _S, _S, _V], _S),
]

for _name, _args, _result in _FUNCTIONS:
    try:
        _function = getattr(lib, _name)
    except AttributeError:
        raise ImportError("real6: the libreal6 loaded (%s) has no %s; the package needs "
                          "version %d.%d.%d or later" % (lib._name, _name, *NEEDED)) from None
    _function.argtypes = _args
    _function.restype = _result

VERSION = lib.real6_version().decode()


class _DlInfo(ctypes.Structure):
    _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]


def path():
    """The file of the library that was loaded, as the loader names it."""
    libc = ctypes.CDLL(None)
    libc.dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
    info = _DlInfo()
    address = ctypes.cast(lib.real6_version, ctypes.c_void_p).value
    if libc.dladdr(address, ctypes.byref(info)) == 0 or not info.dli_fname:
        return lib._name
    return os.path.realpath(info.dli_fname.decode())
