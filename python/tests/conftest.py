"""The package's tests run on the package in this source tree: its
directory goes first on the path. The library is the one that
REAL6_LIBRARY names (CTest sets it to the build tree's), else the one
installed beside the package, else the loader's."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
os.environ.setdefault("PYTHONDONTWRITEBYTECODE", "1")
