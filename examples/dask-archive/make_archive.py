#!/usr/bin/python3
"""Writes an archive to try convert_archive.py on: FILES record files of
RECORDS records each, RECORD_LENGTH bytes a record with a six-byte real at
every 8 bytes from 0 (random values of every exponent byte, zeros among
them) and a byte of another kind after each.

    make_archive.py DIR [--files N] [--records N] [--record-length N] [--seed N]
"""

import argparse
import os

import numpy as np


def make_archive(directory, files=4, records=100_000, record_length=24, seed=1):
    rng = np.random.default_rng(seed)
    os.makedirs(directory, exist_ok=True)
    paths = []
    for i in range(files):
        data = rng.integers(0, 256, size=(records, record_length), dtype=np.uint8)
        zeros = rng.random(records) < 0.02
        for at in range(0, record_length - 5, 8):
            data[zeros, at] = 0  # zeros, with other bytes beside the exponent byte
        path = os.path.join(directory, "part%03d.dat" % i)
        data.tofile(path)
        paths.append(path)
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("directory")
    parser.add_argument("--files", type=int, default=4)
    parser.add_argument("--records", type=int, default=100_000)
    parser.add_argument("--record-length", type=int, default=24)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    for path in make_archive(args.directory, args.files, args.records, args.record_length,
                             args.seed):
        print(path)


if __name__ == "__main__":
    main()
