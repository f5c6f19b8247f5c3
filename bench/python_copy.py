#!/usr/bin/env python3
"""How fast a signature of 10^7 values goes to and from numpy.

Times, best of a number of rounds each:
  - copy:  numpy.frombuffer(data, numpy.float32).copy(), the yardstick;
  - from:  plm3dindex.Signature(array), a float32 array into a new signature;
  - to:    signature.values, the values into a new numpy array;
and prints each with its ratio to the copy, the floor (1.5: the module's
goal is a ratio of at most 1.5 both ways) and whether the ratio meets it
(pass) or not (MISS). The three run in turn within every round, so that a
change in the machine's load between rounds weighs on all of them alike.
The exit status is 0 either way: the figures are printed, not judged.

Where the time goes: a copy into memory just obtained pays a page fault at
the first touch of every page. numpy asks for transparent huge pages for
its large arrays (madvise), and so do the library, for its value arrays and
its binary buffer, and the module, for the region it builds a new
signature's buffer in (which it keeps between uses); with 4 KiB pages a
block of 40 MB costs ten thousand faults, with huge pages twenty.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_copy.py [--dimension N] [--rounds R]
"""

import argparse
import os
import time

import numpy

import plm3dindex

FLOOR = 1.5


def measure(dimension, rounds):
    rng = numpy.random.default_rng(7)
    array = rng.standard_normal(dimension).astype(numpy.float32)
    data = array.tobytes()
    signature = plm3dindex.Signature(array)
    # The round trip is exact before anything is timed.
    if signature.values.tobytes() != data:
        raise SystemExit("python_copy: the values came back changed")
    if plm3dindex.Signature(signature.values) != signature:
        raise SystemExit("python_copy: a signature made again from its values differs")
    cases = {
        "copy": lambda: numpy.frombuffer(data, numpy.float32).copy(),
        "from": lambda: plm3dindex.Signature(array),
        "to": lambda: signature.values,
    }
    best = dict.fromkeys(cases, float("inf"))
    for _ in range(rounds):
        for name, run in cases.items():
            start = time.perf_counter()
            result = run()
            elapsed = time.perf_counter() - start
            del result
            best[name] = min(best[name], elapsed)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dimension", type=int, default=10**7)
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()

    best = measure(args.dimension, args.rounds)
    copy = best["copy"]
    setting = os.environ.get("GLIBC_TUNABLES") or "no GLIBC_TUNABLES"
    print(f"signature of {args.dimension} values, best of {args.rounds} ({setting}):")
    print(f"  numpy.frombuffer(...).copy()  {copy * 1e3:8.2f} ms")
    for label, name in (("Signature(array)", "from"), ("signature.values", "to")):
        ratio = best[name] / copy
        verdict = "pass" if ratio <= FLOOR else "MISS"
        print(f"  {label:28s}  {best[name] * 1e3:8.2f} ms  ratio {ratio:.2f}  floor {FLOOR:.2f}  {verdict}")


if __name__ == "__main__":
    main()
