"""The Dask example (examples/dask-archive/convert_archive.py) on a local
cluster of two worker processes: a generated archive of some 40 MB, the
files with a header, one ending inside a record; every value of its CSV
set against the single-process conversion of the same files, bit for bit."""

import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pandas as pd

import real6

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "dask-archive" / "convert_archive.py"
HEADER, LENGTH, FIELDS = 16, 24, [0, 8, 17]


def write_archive(directory, files=5, records=330_000):
    rng = np.random.default_rng(28)
    directory.mkdir()
    for i in range(files):
        data = rng.integers(0, 256, size=(records + i * 1000, LENGTH), dtype=np.uint8)
        data[rng.random(len(data)) < 0.05, 8] = 0  # zeros with stray bytes
        tail = b"\x81\x00\x00" if i == 2 else b""
        (directory / ("run%02d.dat" % i)).write_bytes(b"H" * HEADER + data.tobytes() + tail)


def test_the_csv_set_holds_every_value_of_the_single_process_conversion(tmp_path):
    archive, out = tmp_path / "archive", tmp_path / "csv"
    write_archive(archive)
    done = subprocess.run(
        [sys.executable, str(EXAMPLE), str(archive), str(out), "--record-length", str(LENGTH),
         "--fields", ",".join(map(str, FIELDS)), "--offset", str(HEADER), "--workers", "2",
         "--block-records", "100000", "--timeout", "400"],
        cwd=tmp_path, capture_output=True, text=True, timeout=540,
        env=dict(os.environ, DASK_TEMPORARY_DIRECTORY=str(tmp_path)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip().endswith("on 2 workers"), done.stdout
    assert "run02.dat: ends inside a record (3 bytes left out)" in done.stderr

    parts = sorted(out.glob("part-*.csv"))
    assert len(parts) > 5  # the files' blocks, each a partition of its own
    table = pd.concat([pd.read_csv(part, float_precision="round_trip") for part in parts])
    assert list(table.columns) == ["file", "record"] + ["at_%d" % at for at in FIELDS]
    paths = sorted(archive.glob("*.dat"))
    assert sorted(table["file"].unique()) == [path.name for path in paths]
    for path in paths:
        rows = table[table["file"] == path.name].sort_values("record")
        count = (path.stat().st_size - HEADER) // LENGTH
        assert rows["record"].tolist() == list(range(count)), path.name
        want = real6.read_records(path, LENGTH, FIELDS, offset=HEADER, count=count)
        for at in FIELDS:
            got = np.ascontiguousarray(rows["at_%d" % at].to_numpy(dtype=np.float64))
            assert np.array_equal(got.view(np.uint64), want["at_%d" % at].view(np.uint64)), \
                (path.name, at)
