#!/usr/bin/python3
"""Converts an archive of binary record files, each a run of fixed-length
records holding six-byte reals, into one set of CSV files, with Dask on a
cluster: every file is cut into blocks of records, each block is read by
real6.read_records on a worker (memory-mapped, so no worker holds more than
its blocks), and the blocks become the partitions of one dask.dataframe,
written as part-*.csv. The columns: the file's name, the record's number in
its file (from 0) and one float64 column per field, each value exact.

    convert_archive.py ARCHIVE OUT --record-length N [--fields 0,8,...]
                       [--offset BYTES] [--pattern GLOB] [--block-records N]
                       [--workers N | --scheduler ADDRESS] [--timeout SECONDS]

Without --scheduler it starts a local cluster of --workers processes
(default 2) on this machine; with --scheduler it uses the cluster whose
scheduler listens there (tcp://HOST:8786), whose workers must see ARCHIVE
and OUT at the same paths and have the real6 package installed.
"""

import argparse
import glob
import os
import sys

import dask
import dask.dataframe as dd
import numpy as np
import pandas as pd
from distributed import Client, LocalCluster, wait

import real6


def blocks(paths, record_length, offset, block_records):
    """(path, first record, count) of every block of whole records; and the
    files that end inside a record, with the bytes left over."""
    found, partial = [], []
    for path in paths:
        whole, rest = divmod(max(os.stat(path).st_size - offset, 0), record_length)
        if rest:
            partial.append((path, rest))
        found += [(path, start, min(block_records, whole - start))
                  for start in range(0, whole, block_records)]
    return found, partial


def read_block(path, record_length, fields, offset, start, count):
    """One block of records of one file as a pandas DataFrame."""
    table = real6.read_records(path, record_length, fields,
                               offset=offset + start * record_length, count=count)
    frame = pd.DataFrame({name: table[name] for name in table.dtype.names})
    frame.insert(0, "record", np.arange(start, start + count, dtype=np.int64))
    frame.insert(0, "file", os.path.basename(path))
    return frame


def convert(paths, out, record_length, fields, offset=0, block_records=1_000_000, timeout=None,
            client=None):
    """Writes the records of paths as out/part-*.csv on client's cluster;
    returns the CSV files and the files that end inside a record."""
    found, partial = blocks(paths, record_length, offset, block_records)
    names = ["at_%d" % at for at in fields]
    meta = pd.DataFrame({"file": pd.Series(dtype=object), "record": pd.Series(dtype=np.int64),
                         **{name: pd.Series(dtype=np.float64) for name in names}})
    parts = [dask.delayed(read_block)(path, record_length, fields, offset, start, count)
             for path, start, count in found]
    frame = dd.from_delayed(parts, meta=meta, verify_meta=False) if parts else \
        dd.from_pandas(meta, npartitions=1)
    os.makedirs(out, exist_ok=True)
    writes = frame.to_csv(os.path.join(out, "part-*.csv"), index=False, compute=False)
    futures = client.compute(writes)
    wait(futures, timeout=timeout)  # a cluster that hangs is an error, not a wait for ever
    written = [name for future in futures for name in _names(future.result())]
    return written, partial


def _names(result):
    return [result] if isinstance(result, str) else list(result)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("archive", help="a directory of record files")
    parser.add_argument("out", help="the directory for part-*.csv")
    parser.add_argument("--record-length", type=int, required=True)
    parser.add_argument("--fields", default="0", help="byte offsets of the reals in a record")
    parser.add_argument("--offset", type=int, default=0, help="header bytes of every file")
    parser.add_argument("--pattern", default="*.dat", help="the files of the archive")
    parser.add_argument("--block-records", type=int, default=1_000_000)
    parser.add_argument("--workers", type=int, default=2, help="of a local cluster")
    parser.add_argument("--scheduler", help="the address of a running cluster's scheduler")
    parser.add_argument("--timeout", type=float, default=3600, help="for the whole conversion")
    args = parser.parse_args(argv)
    fields = [int(at) for at in args.fields.split(",")]
    paths = sorted(glob.glob(os.path.join(args.archive, args.pattern)))
    if not paths:
        parser.error("no file %s in %s" % (args.pattern, args.archive))

    # A machine busy with other work may take a while to start a worker;
    # waiting longer than the default for a connection costs nothing else.
    dask.config.set({"distributed.comm.timeouts.connect": "120s"})
    if args.scheduler:
        cluster = None
        client = Client(args.scheduler, timeout=120)
    else:
        # Worker processes on the loopback interface, with no dashboard.
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None, silence_logs=40)
        client = Client(cluster, timeout=120)
    try:
        workers = len(client.scheduler_info()["workers"])
        written, partial = convert(paths, args.out, args.record_length, fields, args.offset,
                                   args.block_records, args.timeout, client)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for path, rest in partial:
        print("%s: ends inside a record (%d bytes left out)" % (path, rest), file=sys.stderr)
    print("%d files into %d CSV files in %s on %d workers" % (len(paths), len(written), args.out,
                                                           workers))
    return 0


if __name__ == "__main__":
    sys.exit(main())
