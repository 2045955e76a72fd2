#!/usr/bin/env python3
"""The block against the DSP libraries people would pick instead, in one run
on one machine: scipy.signal.upfirdn (float64) and liquid-dsp's firdecim
(float32), on the workloads of bench/workloads.h.

First each peer's output is checked against the block's on a short signal,
then the block's benchmark, the peers' timings and the multiply+add limit
are run, and a table of taps/s with the ratios is printed. On a shared
machine the speed of the core drifts over seconds, so the whole set is run
in several rounds, block and peers in turn, and each figure is the best of
its rounds: every program gets the same chances. The last line splits a W1
call into its fixed part and its part per sample, beside what the frame-64
target allows and the latency of one output sample's chain of additions.

    bench/compare_peers.py [--build build-dir] [--min-time 0.5] [--reps 5] [--rounds 3]
"""
import argparse
import json
import os
import subprocess
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))

# name, complex input, complex taps, channels, samples per channel, N, D
WORKLOADS = [
    ("W1", False, False, 1, 1 << 22, 64, 4),
    ("W2", False, False, 1, 1 << 22, 512, 8),
    ("W3", True, False, 1, 1 << 21, 64, 4),
    ("W4", False, False, 16, 1 << 18, 64, 4),
    ("W5", True, True, 1, 1 << 21, 64, 4),
]
# Targets: block/scipy, and for W1 block/sequential.
SCIPY_TARGET = {"W1": 5, "W2": 5, "W3": 10, "W4": 5, "W5": 10}

# The peers' code, run in a clean child interpreter (see scipy_env()).
SCIPY_CODE = textwrap.dedent("""
    import json, sys, time
    import numpy as np
    from scipy.signal import upfirdn

    def signal(cin, ctaps, k, n, taps):
        i = np.arange(taps, dtype=np.float64)
        h = np.sin(0.37 * (i + 1)) / (i + 1)
        if ctaps:
            h = h + 1j * (np.cos(0.23 * (i + 1)) / (i + 1))
        s = np.arange(n, dtype=np.float64)
        c = np.arange(k, dtype=np.float64)[:, None]
        x = np.sin(0.01 * s + 0.5 * c) + 0.25 * np.cos(0.173 * s)
        if cin:
            x = x + 1j * (np.cos(0.013 * s - 0.3 * c) - 0.125 * np.sin(0.071 * s))
        return h, x

    job = json.loads(sys.argv[1])
    out = {}
    for name, cin, ctaps, k, n, taps, d in job["workloads"]:
        if job["mode"] == "check":
            h, x = signal(cin, ctaps, k, job["samples"], taps)
            y = upfirdn(h, x, 1, d, axis=-1)[:, : job["samples"] // d]
            out[name] = [[[float(v.real), float(v.imag)] for v in row] for row in y]
        else:
            h, x = signal(cin, ctaps, k, n, taps)
            best = 1e300
            for _ in range(job["reps"]):
                t0 = time.perf_counter()
                upfirdn(h, x, 1, d, axis=-1)
                best = min(best, time.perf_counter() - t0)
            out[name] = k * n * taps / d / best
    print(json.dumps(out))
""")


def scipy_env():
    # OpenBLAS tuning variables set on this machine can break or skew numpy's
    # start-up; upfirdn does not use BLAS, so the child runs without them.
    env = dict(os.environ)
    env.pop("OPENBLAS_CORETYPE", None)
    env.pop("OPENBLAS_L2_SIZE", None)
    return env


def scipy_python():
    # Debian's python3-scipy belongs to the system interpreter, which may not
    # be the one on PATH.
    return "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def run_scipy(job):
    res = subprocess.run([scipy_python(), "-c", SCIPY_CODE, json.dumps(job)], env=scipy_env(),
                         capture_output=True, text=True)
    if res.returncode != 0:
        sys.exit("scipy run failed:\n" + res.stderr)
    return json.loads(res.stdout)


def read_dump(text):
    rows = {}
    for line in text.split("\n"):
        if not line.strip():
            continue
        c, m, re, im = line.split()
        rows.setdefault(int(c), []).append((float(re), float(im)))
    return [rows[c] for c in sorted(rows)]


def max_rel_error(a, b):
    worst, scale = 0.0, 0.0
    for ra, rb in zip(a, b):
        if len(ra) != len(rb):
            return float("inf")
        for (ar, ai), (br, bi) in zip(ra, rb):
            worst = max(worst, abs(ar - br), abs(ai - bi))
            scale = max(scale, abs(ar), abs(ai))
    if len(a) != len(b):
        return float("inf")
    return worst / scale if scale else worst


def check(build, samples):
    block_bin = os.path.join(build, "bench", "quenlatro_bench")
    liquid_bin = os.path.join(build, "bench", "quenlatro_liquid_peer")
    sp = run_scipy({"mode": "check", "samples": samples, "workloads": WORKLOADS})
    ok = True
    print(f"Output check on {samples} input samples per channel "
          "(largest difference relative to the largest output):")
    for w in WORKLOADS:
        name = w[0]
        block = read_dump(subprocess.run([block_bin, "--dump", name, str(samples)], check=True,
                                         capture_output=True, text=True).stdout)
        liquid = read_dump(subprocess.run([liquid_bin, "--dump", name, str(samples)], check=True,
                                          capture_output=True, text=True).stdout)
        e_sp = max_rel_error(block, sp[name])
        e_lq = max_rel_error(block, liquid)
        good = e_sp < 1e-12 and e_lq < 1e-5
        ok = ok and good
        print(f"  {name}: scipy {e_sp:.2e} (float64, limit 1e-12)  liquid {e_lq:.2e} "
              f"(float32, limit 1e-5)  {'ok' if good else 'MISMATCH'}")
    return ok


def run_block(build, min_time):
    block_bin = os.path.join(build, "bench", "quenlatro_bench")
    flt = r"^W[1-5]/(sequential|vectorized)/|^W1/frame:(16|64|4096)/|^Limit/"
    res = subprocess.run([block_bin, f"--benchmark_filter={flt}", "--benchmark_format=json",
                          f"--benchmark_min_time={min_time}"],
                         check=True, capture_output=True, text=True)
    data = json.loads(res.stdout)
    figures = {}
    for b in data["benchmarks"]:
        figures[b["run_name"].replace("/real_time", "")] = b.get("taps_per_second",
                                                                b.get("adds_per_second"))
    return figures, data.get("context", {})


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--min-time", default="0.5")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--check-samples", type=int, default=4096)
    args = ap.parse_args()
    build = os.path.abspath(args.build)

    if not check(build, args.check_samples):
        print("A peer's output differs from the block's: no figures.")
        return 1

    liquid_bin = os.path.join(build, "bench", "quenlatro_liquid_peer")
    block, sp, lq, ctx = {}, {}, {}, {}

    def keep_best(best, figures):
        for key, value in figures.items():
            best[key] = max(best.get(key, 0.0), value)

    for _ in range(max(1, args.rounds)):
        figures, ctx = run_block(build, args.min_time)
        keep_best(block, figures)
        keep_best(sp, run_scipy({"mode": "time", "reps": args.reps, "workloads": WORKLOADS}))
        for w in WORKLOADS:
            out = subprocess.run([liquid_bin, "--time", w[0], str(args.reps)], check=True,
                                 capture_output=True, text=True).stdout.split()
            keep_best(lq, {w[0]: float(out[1])})

    limit = block["Limit/muladd"]
    print()
    print(f"Machine: {ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz; "
          f"taps/s in units of 1e9 (G); one tap = one multiply and one add.")
    print(f"Each figure: the best of {max(1, args.rounds)} rounds, block, scipy and liquid in turn.")
    print(f"Core's separate multiply+add limit (bench Limit/muladd): {limit / 1e9:.1f} G taps/s")
    print()
    head = ("| Workload | block vectorized | block sequential | scipy upfirdn (f64) | liquid firdecim (f32) "
            "| vec/seq | vec/scipy (target) | vec/liquid | vec/limit |")
    print(head)
    print("|" + "---|" * 9)
    for w in WORKLOADS:
        n = w[0]
        v, s = block[f"{n}/vectorized"], block[f"{n}/sequential"]
        seq_t = " (5x)" if n == "W1" else ""
        print(f"| {n} | {v / 1e9:.2f} G | {s / 1e9:.2f} G | {sp[n] / 1e9:.2f} G | {lq[n] / 1e9:.2f} G "
              f"| {v / s:.1f}x{seq_t} | {v / sp[n]:.1f}x ({SCIPY_TARGET[n]}x) | {v / lq[n]:.1f}x "
              f"| {100 * v / limit:.0f}% |")
    f64, f4096 = block["W1/frame:64/vectorized"], block["W1/frame:4096/vectorized"]
    print()
    print(f"W2 vectorized: {100 * block['W2/vectorized'] / limit:.0f}% of the multiply+add limit "
          "(target 40%)")
    print(f"W1 frame 64: {f64 / 1e9:.2f} G, frame 4096: {f4096 / 1e9:.2f} G taps/s: "
          f"{100 * (1 - f64 / f4096):.0f}% below (target at most 20%)")
    # Per call: time = fixed + frame x per-sample, fitted on frames 16 and 64;
    # the target holds when a frame-64 call takes at most 64 samples at 80% of
    # frame 4096's rate. One output sample's sum is a chain of N additions.
    w1 = next(w for w in WORKLOADS if w[0] == "W1")
    per_sample = w1[5] / w1[6]
    call = {f: 1e9 * f * per_sample / block[f"W1/frame:{f}/vectorized"] for f in (16, 64)}
    fixed = call[16] - 16 * (call[64] - call[16]) / 48
    allowed = 1e9 * 64 * per_sample / (0.8 * f4096)
    chain = 1e9 * w1[5] / block["Limit/addlatency"]
    print(f"W1 per call: frame 16 {call[16]:.0f} ns, frame 64 {call[64]:.0f} ns (allowed "
          f"{allowed:.0f} ns), fixed part {fixed:.0f} ns; one output's chain of {w1[5]} "
          f"dependent additions {chain:.0f} ns (Limit/addlatency)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
