#!/usr/bin/python3
"""quenlatro.decimate against scipy.signal.upfirdn, from Python, on the
benchmark workloads' shapes (bench/workloads.h: W1-W5), in one run.

Both are called as a user calls them, on the same numpy arrays, so the
block's figures include the Python call, the argument conversion, the
runner's host protocol and the output array. First each workload's result
is checked against upfirdn's (relative difference below 1e-12); then every
round times each workload with both, in turn, and the table gives the
median over rounds of each one's time (as taps/s: one tap is one multiply
and one add) and the median of the rounds' ratios.

    PYTHONPATH=build/perf/python /usr/bin/python3 bench/python_vs_scipy.py [--rounds 7] [--reps 3]

Each timing is the best of --reps calls within its round.
"""
import argparse
import os
import platform
import sys
import time

import numpy as np
from scipy.signal import upfirdn

import quenlatro

# name, complex input, complex taps, channels, samples per channel, N, D
WORKLOADS = [
    ("W1", False, False, 1, 1 << 22, 64, 4),
    ("W2", False, False, 1, 1 << 22, 512, 8),
    ("W3", True, False, 1, 1 << 21, 64, 4),
    ("W4", False, False, 16, 1 << 18, 64, 4),
    ("W5", True, True, 1, 1 << 21, 64, 4),
]
TARGETS = {"W1": 4.0, "W3": 10.0}


def signal(cin, ctaps, k, n, taps):
    """The workloads' filter and signal (the formulas of bench/workloads.h)."""
    i = np.arange(taps, dtype=np.float64)
    h = np.sin(0.37 * (i + 1)) / (i + 1)
    if ctaps:
        h = h + 1j * (np.cos(0.23 * (i + 1)) / (i + 1))
    s = np.arange(n, dtype=np.float64)
    c = np.arange(k, dtype=np.float64)[:, None]
    x = np.sin(0.01 * s + 0.5 * c) + 0.25 * np.cos(0.173 * s)
    if cin:
        x = x + 1j * (np.cos(0.013 * s - 0.3 * c) - 0.125 * np.sin(0.071 * s))
    return h, (x[0] if k == 1 else x)


def best_time(call, reps):
    best = float("inf")
    for _ in range(reps):
        t0 = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - t0)
    return best


def cpu_name():
    """The CPU model and the block's path on it (the widest vectors it has)."""
    model, flags = platform.processor() or "unknown CPU", set()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                elif line.startswith("flags"):
                    flags = set(line.split(":", 1)[1].split())
    except OSError:
        pass
    path = "AVX-512" if "avx512f" in flags else "AVX2" if "avx2" in flags else "SSE2"
    return "%s, block path %s" % (model, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--only", default="", help="comma-separated workload names")
    args = parser.parse_args()
    chosen = [w for w in WORKLOADS if not args.only or w[0] in args.only.split(",")]

    data = {}
    for name, cin, ctaps, k, n, taps, d in chosen:
        h, x = signal(cin, ctaps, k, n, taps)
        y = quenlatro.decimate(h, x, d)
        ref = upfirdn(h, x, 1, d)[..., : y.shape[-1]]
        err = np.max(np.abs(y - ref)) / np.max(np.abs(ref))
        if not err < 1e-12:
            sys.exit("%s: the block and upfirdn differ by %.3g (relative)" % (name, err))
        data[name] = (h, x, d, k * n * taps / d, err)

    times = {name: ([], []) for name in data}
    for _ in range(args.rounds):
        for name, (h, x, d, _taps, _err) in data.items():
            block = best_time(lambda: quenlatro.decimate(h, x, d), args.reps)
            scipy = best_time(lambda: upfirdn(h, x, 1, d), args.reps)
            times[name][0].append(block)
            times[name][1].append(scipy)

    print("quenlatro.decimate against scipy.signal.upfirdn %s (numpy %s), Python %s" % (
        __import__("scipy").__version__, np.__version__, platform.python_version()))
    print("%s, %d CPUs; %d rounds, best of %d calls a round; medians over rounds" % (
        cpu_name(), os.cpu_count(), args.rounds, args.reps))
    print()
    print("| Workload | decimate (G taps/s) | upfirdn (G taps/s) | decimate/upfirdn (target) "
          "| ratio range | rel. difference |")
    print("|---|---|---|---|---|---|")
    for name, (_h, _x, _d, taps, err) in data.items():
        block, scipy = (np.array(t) for t in times[name])
        ratios = scipy / block
        target = " (%gx)" % TARGETS[name] if name in TARGETS else ""
        print("| %s | %.2f | %.2f | %.1fx%s | %.1f-%.1fx | %.1e |" % (
            name, taps / np.median(block) / 1e9, taps / np.median(scipy) / 1e9,
            np.median(ratios), target, ratios.min(), ratios.max(), err))


if __name__ == "__main__":
    main()
