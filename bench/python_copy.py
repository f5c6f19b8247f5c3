#!/usr/bin/env python3
"""How fast a signature of 10^7 values goes to and from numpy.

Times, best of a number of rounds each:
  - copy:  numpy.frombuffer(data, numpy.float32).copy(), the yardstick;
  - from:  plm3dindex.Signature(array), a float32 array into a new signature;
  - to:    signature.values, the values into a new numpy array;
and prints each with its ratio to the copy. The module's goal is a ratio
of at most 1.5 both ways. Nothing is judged here: the figures are printed.

Where the time goes: the library copies the values into memory it has just
allocated (its array of values, its binary buffer), and the first touch of
each page of that memory costs a page fault. numpy asks for transparent huge
pages for large arrays (madvise), the C library's malloc does not unless
told to (GLIBC_TUNABLES=glibc.malloc.hugetlb=1, glibc 2.35 and later), so
the script also runs itself once more with that setting (unless --once is
given) to show the figures with both sides on the same pages.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_copy.py [--dimension N] [--rounds R] [--once]
"""

import argparse
import os
import subprocess
import sys
import time

import numpy

import plm3dindex

TUNABLE = "glibc.malloc.hugetlb=1"


def best(rounds, run):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
        del result
    return min(times)


def measure(dimension, rounds):
    rng = numpy.random.default_rng(7)
    array = rng.standard_normal(dimension).astype(numpy.float32)
    data = array.tobytes()
    signature = plm3dindex.Signature(array)
    # The round trip is exact before anything is timed.
    if signature.values.tobytes() != data:
        raise SystemExit("python_copy: the values came back changed")
    copy = best(rounds, lambda: numpy.frombuffer(data, numpy.float32).copy())
    into = best(rounds, lambda: plm3dindex.Signature(array))
    out = best(rounds, lambda: signature.values)
    return copy, into, out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dimension", type=int, default=10**7)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--once", action="store_true", help="do not run again with huge pages for malloc")
    args = parser.parse_args()

    copy, into, out = measure(args.dimension, args.rounds)
    setting = os.environ.get("GLIBC_TUNABLES") or "default malloc"
    print(f"signature of {args.dimension} values, best of {args.rounds} ({setting}):")
    print(f"  numpy.frombuffer(...).copy()  {copy * 1e3:8.2f} ms")
    print(f"  Signature(array)              {into * 1e3:8.2f} ms  ratio {into / copy:.2f}")
    print(f"  signature.values              {out * 1e3:8.2f} ms  ratio {out / copy:.2f}")
    sys.stdout.flush()
    if not args.once and TUNABLE not in os.environ.get("GLIBC_TUNABLES", ""):
        env = dict(os.environ)
        env["GLIBC_TUNABLES"] = ":".join(x for x in (env.get("GLIBC_TUNABLES"), TUNABLE) if x)
        subprocess.run([sys.executable, __file__, "--once", "--dimension", str(args.dimension),
                        "--rounds", str(args.rounds)], env=env, check=True)


if __name__ == "__main__":
    main()
