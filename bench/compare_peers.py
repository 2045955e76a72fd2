#!/usr/bin/env python3
"""The block against the DSP libraries people would pick instead, in one run
on one machine, on the workloads of bench/workloads.h: GNU Radio's
decimating FIR kernels and VOLK's dot products (float32), soxr (double
precision, its own filter), scipy.signal.upfirdn (float64) and liquid-dsp's
firdecim (float32), beside the core's multiply+add limit; then the taps
sweep (real input, D = 8, N = 16 to 65536) against GNU Radio and VOLK.

First each peer's output is checked against the block's on a short signal
(soxr's, which has its own filter, against the signal's components below
the output's band edge). Then the set runs in rounds; within a round each
workload runs the block and every peer back to back, so a drift of the
machine's speed meets them alike. Each figure is the median of its rounds,
each ratio the median of the rounds' ratios. The issue's targets stand in
parentheses beside the ratios, and a list of the targets, met or missed,
follows the tables. See bench/README.md for what each column means.

    bench/compare_peers.py [--build build-dir] [--min-time 0.5] [--reps 5] [--rounds 3]
                           [--only W1,W2] [--no-sweep] [--json FILE] [--check-only]
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))

# name, complex input, complex taps, channels, samples per channel, N, D
# (as bench/workloads.h)
WORKLOADS = [
    ("W1", False, False, 1, 1 << 22, 64, 4),
    ("W2", False, False, 1, 1 << 22, 512, 8),
    ("W3", True, False, 1, 1 << 21, 64, 4),
    ("W4", False, False, 16, 1 << 18, 64, 4),
    ("W5", True, True, 1, 1 << 21, 64, 4),
    ("W6", False, False, 1, 1 << 19, 16384, 8),
    ("W7", False, False, 1, 1 << 22, 512, 64),
]


def sweep_workloads():
    out = []
    n = 16
    while n <= 65536:
        samples = min(1 << 22, max(1 << 17, (1 << 30) // (n // 8)))
        out.append((f"Taps/N:{n}", False, False, 1, samples, n, 8))
        n *= 2
    return out


SWEEP = sweep_workloads()

# Targets. Against every peer: at least 1.3 on real input, 1.0 on complex.
# Of the limit, counting real multiply+add pairs (a complex sample by a real
# tap is 2 pairs, by a complex tap 4). Against scipy: the earlier targets,
# and W7's. No cliff: every N of the sweep from 256 up within 25% of its best.
LIMIT_TARGET = {"W1": 0.60, "W2": 0.60, "W4": 0.60, "W6": 0.60, "W3": 0.50, "W5": 0.50}
SCIPY_TARGET = {"W1": 5, "W2": 5, "W3": 10, "W4": 5, "W5": 10, "W7": 5}
SEQ_TARGET = {"W1": 5}
SWEEP_FLOOR = 0.75
FRAME64_TARGET = {"AVX2": 0.75, "AVX-512": 0.5}
CALL_FLOOR_NS = 25


def peer_target(w):
    return 1.0 if w[1] else 1.3


def pairs_per_tap(w):
    return (4 if w[2] else 2) if w[1] else 1


# The peers fed by the C++ programs: key, column title, program, float32 (or
# float64), whether it computes the block's filter (else its own).
PEERS = [
    ("gnuradio", "GNU Radio (f32)", "quenlatro_gnuradio_peer", True),
    ("volk", "VOLK (f32)", "quenlatro_volk_peer", True),
    ("soxr", "soxr VHQ (f64, own filter)", "quenlatro_soxr_peer", False),
    ("liquid", "liquid firdecim (f32)", "quenlatro_liquid_peer", True),
]
SWEEP_PEERS = ("gnuradio", "volk")

# scipy's side, run in a clean child interpreter (see scipy_env()).
SCIPY_CODE = textwrap.dedent("""
    import json, sys, time
    import numpy as np
    import scipy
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
    out = {"version": scipy.__version__}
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


def band_limited(w, samples):
    """The test signal's components that a lowpass at the output's band edge
    keeps, at the output instants m*D (sample re, im per channel), or None
    when a component lies near the edge, where a filter of its own may keep
    or drop it."""
    d = w[6]
    edge = math.pi / d
    terms_re = [(0.01, 1.0, math.sin), (0.173, 0.25, math.cos)]
    terms_im = [(0.013, 1.0, math.cos), (0.071, -0.125, math.sin)]
    for f, _, _ in terms_re + (terms_im if w[1] else []):
        if 0.85 * edge < f < 1.05 * edge:
            return None
    out = []
    for c in range(w[3]):
        row = []
        for m in range(samples // d):
            s = m * d
            re = math.sin(0.01 * s + 0.5 * c) + (0.25 * math.cos(0.173 * s) if 0.173 < edge else 0.0)
            im = 0.0
            if w[1]:
                im = math.cos(0.013 * s - 0.3 * c) + (-0.125 * math.sin(0.071 * s) if 0.071 < edge else 0.0)
            row.append((re, im))
        out.append(row)
    return out


def middle(rows):
    # soxr holds back its last outputs and starts from silence: the middle
    # half of each channel's outputs is clear of both ends.
    return [r[len(r) // 4: len(r) // 2] for r in rows]


def program(build, name):
    path = os.path.join(build, "bench", name)
    return path if os.path.exists(path) else None


def dump(binary, name, samples):
    res = subprocess.run([binary, "--dump", name, str(samples)], capture_output=True, text=True)
    return read_dump(res.stdout) if res.returncode == 0 else None


def check(build, peers, workloads, samples):
    block_bin = program(build, "quenlatro_bench")
    sp = run_scipy({"mode": "check", "samples": samples, "workloads": workloads})
    ok = True
    print(f"Output check on {samples} input samples a channel, fed in frames of 256 (largest difference "
          "relative to the largest output; limits: scipy 1e-12, float32 peers 1e-5; soxr against the "
          "components below the band edge on 65536 samples, middle half, 1e-6):")
    for w in workloads:
        name = w[0]
        block = read_dump(subprocess.run([block_bin, "--dump", name, str(samples)], check=True,
                                         capture_output=True, text=True).stdout)
        cells = []
        e = max_rel_error(block, sp[name])
        good = e < 1e-12
        cells.append(f"scipy {e:.1e}")
        for key, _, _, same_filter in PEERS:
            if key not in peers or (name.startswith("Taps") and key not in SWEEP_PEERS):
                continue
            if same_filter:
                out = dump(peers[key], name, samples)
                e = max_rel_error(block, out) if out is not None else float("inf")
                good = good and e < 1e-5
                cells.append(f"{key} {e:.1e}")
            else:
                ideal = band_limited(w, 65536)
                if w[2]:
                    cells.append(f"{key} n/a (complex taps)")
                    continue
                if ideal is None:
                    cells.append(f"{key} not checked (a component at the band edge)")
                    continue
                out = dump(peers[key], name, 65536)
                e = max_rel_error(middle(ideal), middle(out)) if out is not None else float("inf")
                good = good and e < 1e-6
                cells.append(f"{key} {e:.1e}")
        ok = ok and good
        print(f"  {name}: {', '.join(cells)}  {'ok' if good else 'MISMATCH'}")
    return ok


def run_block(build, flt, min_time):
    res = subprocess.run([program(build, "quenlatro_bench"), f"--benchmark_filter={flt}",
                          "--benchmark_format=json", f"--benchmark_min_time={min_time}"],
                         check=True, capture_output=True, text=True)
    data = json.loads(res.stdout)
    figures = {}
    for b in data["benchmarks"]:
        # Call/floor cases count calls: items_per_second is calls a second.
        figures[b["run_name"].replace("/real_time", "")] = b.get(
            "taps_per_second", b.get("adds_per_second", b.get("items_per_second")))
    return figures, data.get("context", {})


def run_peer(binary, name, reps):
    res = subprocess.run([binary, "--time", name, str(reps)], capture_output=True, text=True)
    if res.returncode != 0:
        return None
    return float(res.stdout.split()[1])


def describe(binary):
    res = subprocess.run([binary, "--describe"], capture_output=True, text=True)
    return res.stdout.strip() if res.returncode == 0 else os.path.basename(binary)


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def g(v):
    return f"{v / 1e9:.2f} G" if v is not None else "-"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--min-time", default="0.5")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--check-samples", type=int, default=4096)
    ap.add_argument("--only", default="", help="comma-separated workloads (default: W1-W7)")
    ap.add_argument("--no-sweep", action="store_true", help="leave out the taps sweep")
    ap.add_argument("--json", default="", help="write every round's figures to this file")
    ap.add_argument("--check-only", action="store_true", help="check the outputs, time nothing")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    rounds = max(1, args.rounds)

    workloads = [w for w in WORKLOADS if not args.only or w[0] in args.only.split(",")]
    sweep = [] if args.no_sweep else SWEEP
    peers = {key: program(build, binary) for key, _, binary, _ in PEERS}
    missing = [key for key, path in peers.items() if path is None]
    peers = {key: path for key, path in peers.items() if path is not None}

    if not check(build, peers, workloads + sweep, args.check_samples):
        print("A peer's output differs from the block's: no figures.")
        return 1
    if args.check_only:
        return 0

    # Every round: each workload's block cases and peers back to back.
    per_round = []
    ctx = {}
    scipy_version = "?"
    for _ in range(rounds):
        fig = {}
        for w in workloads + sweep:
            name = w[0]
            if name.startswith("Taps"):
                flt = f"^{name}/vectorized/"
            else:
                flt = f"^{name}/(sequential|vectorized)/"
            figures, ctx = run_block(build, flt, args.min_time)
            fig.update({f"block:{k}": v for k, v in figures.items()})
            for key, path in peers.items():
                if name.startswith("Taps") and key not in SWEEP_PEERS:
                    continue
                fig[f"{key}:{name}"] = run_peer(path, name, args.reps)
            if not name.startswith("Taps"):
                sp = run_scipy({"mode": "time", "reps": args.reps, "workloads": [w]})
                scipy_version = sp.pop("version")
                fig[f"scipy:{name}"] = sp[name]
        figures, ctx = run_block(build, r"^W1/frame:(16|64|4096)/vectorized/|^Call/floor/|^Limit/",
                                  args.min_time)
        fig.update({f"block:{k}": v for k, v in figures.items()})
        per_round.append(fig)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"context": ctx, "rounds": per_round}, f, indent=1)

    def fmed(key):
        return med([r.get(key) for r in per_round])

    def rmed(num, den):
        vals = [r[num] / r[den] for r in per_round if r.get(num) and r.get(den)]
        return statistics.median(vals) if vals else None

    limit = fmed("block:Limit/muladd")
    path = ctx.get("kernel_path", "?")
    print()
    print(f"CPU: {ctx.get('cpu_model', '?')}, {ctx.get('num_cpus', '?')} CPUs at "
          f"{ctx.get('mhz_per_cpu', '?')} MHz; the plug-in's path: {path}")
    print(f"Core's separate multiply+add limit (Limit/muladd, {ctx.get('limit_path', '?')}): "
          f"{limit / 1e9:.1f} G pairs/s")
    print("Peers: " + "; ".join(describe(p) for p in peers.values()) + f"; scipy {scipy_version} "
          "upfirdn (float64)")
    if missing:
        print("Not built (library not found): " + ", ".join(missing))
    print(f"taps/s in units of 1e9 (G), one tap = one multiply and one add; each figure the median of "
          f"{rounds} rounds, each ratio (block/peer) the median of the rounds' ratios; targets in "
          "parentheses.")
    print()
    cols = ["block vectorized", "block sequential"] + [t for k, t, _, _ in PEERS[:3]] + \
        ["scipy upfirdn (f64)", PEERS[3][1], "of the limit"]
    print("| Workload | " + " | ".join(cols) + " |")
    print("|" + "---|" * (len(cols) + 1))
    verdicts = []

    def verdict(text, value, target):
        if value is None:
            return
        verdicts.append(f"{'met   ' if value >= target else 'MISSED'} {text}: {value:.2f} "
                        f"(target {target:g})")

    for w in workloads:
        n = w[0]
        vkey, skey = f"block:{n}/vectorized", f"block:{n}/sequential"
        v, s = fmed(vkey), fmed(skey)
        seq = rmed(vkey, skey)
        cells = [g(v), f"{g(s)}: {seq:.1f}x" + (f" ({SEQ_TARGET[n]}x)" if n in SEQ_TARGET else "")]
        if n in SEQ_TARGET:
            verdict(f"{n} block/sequential", seq, SEQ_TARGET[n])
        for key in ("gnuradio", "volk", "soxr", "scipy", "liquid"):
            pk = f"{key}:{n}"
            p = fmed(pk)
            if p is None:
                cells.append("-")
                continue
            ratio = rmed(vkey, pk)
            target = SCIPY_TARGET.get(n) if key == "scipy" else peer_target(w)
            tt = f" ({target:g}x)" if target else ""
            cells.append(f"{g(p)}: {ratio:.2f}x{tt}")
            if key == "scipy":
                verdict(f"{n} block/scipy", ratio, max(target or 0, peer_target(w)))
            else:
                verdict(f"{n} block/{key}", ratio, peer_target(w))
        share = [r[vkey] * pairs_per_tap(w) / r["block:Limit/muladd"] for r in per_round
                 if r.get(vkey) and r.get("block:Limit/muladd")]
        share = statistics.median(share) if share else None
        lt = LIMIT_TARGET.get(n)
        cells.append(f"{100 * share:.0f}%" + (f" ({100 * lt:.0f}%)" if lt else ""))
        if lt:
            verdict(f"{n} of the limit", share, lt)
        print(f"| {n} | " + " | ".join(cells) + " |")

    if sweep:
        print()
        print(f"Taps sweep: real input, 1 channel, D = 8, frames of 4096 (target: every N from 256 up at "
              f"least {100 * SWEEP_FLOOR:.0f}% of the sweep's best)")
        print()
        print("| N | block vectorized | of the best | GNU Radio (f32) | VOLK (f32) |")
        print("|---|---|---|---|---|")
        best = max(fmed(f"block:{w[0]}/vectorized") or 0 for w in sweep)
        for w in sweep:
            n = w[0]
            vkey = f"block:{n}/vectorized"
            v = fmed(vkey)
            cells = [g(v), f"{100 * v / best:.0f}%"]
            if w[5] >= 256:
                verdict(f"{n} of the sweep's best", v / best, SWEEP_FLOOR)
            for key in SWEEP_PEERS:
                p = fmed(f"{key}:{n}")
                ratio = rmed(vkey, f"{key}:{n}")
                cells.append(f"{g(p)}: {ratio:.2f}x" if p is not None else "-")
            print(f"| {n.split(':')[1]} | " + " | ".join(cells) + " |")

    print()
    f64, f4096 = fmed("block:W1/frame:64/vectorized"), fmed("block:W1/frame:4096/vectorized")
    share64 = rmed("block:W1/frame:64/vectorized", "block:W1/frame:4096/vectorized")
    t64 = FRAME64_TARGET.get(path)
    print(f"W1 frame 64: {g(f64)}, frame 4096: {g(f4096)} taps/s: {100 * share64:.0f}% of frame 4096's"
          + (f" (target at least {100 * t64:.0f}% on {path})" if t64 else ""))
    if t64:
        verdict("W1 frame 64 / frame 4096", share64, t64)
    # Per call: time = fixed + frame x per sample, fitted on frames 16 and 64.
    # One output sample's sum is a chain of N dependent additions.
    w1 = next(w for w in WORKLOADS if w[0] == "W1")
    per_sample = w1[5] / w1[6]
    call = {f: 1e9 * f * per_sample / fmed(f"block:W1/frame:{f}/vectorized") for f in (16, 64)}
    fixed = call[16] - 16 * (call[64] - call[16]) / 48
    chain = 1e9 * w1[5] / fmed("block:Limit/addlatency")
    print(f"W1 per call: frame 16 {call[16]:.0f} ns, frame 64 {call[64]:.0f} ns, fixed part {fixed:.0f} ns "
          f"(the block's and the runner's; the block's own floor: target at most {CALL_FLOOR_NS} ns); "
          f"one output's chain of {w1[5]} dependent additions {chain:.0f} ns (Limit/addlatency)")
    # The block's own floor: Call/floor/entry calls zorbFunction directly,
    # Call/floor/step steps the same block through the runner.
    entry, step = fmed("block:Call/floor/entry"), fmed("block:Call/floor/step")
    if entry and step:
        print(f"Per-call floor (N = 4, D = 4, one output a call): the block's own {1e9 / entry:.1f} ns "
              f"(Call/floor/entry; target at most {CALL_FLOOR_NS} ns), a whole step through the runner "
              f"{1e9 / step:.1f} ns (Call/floor/step)")
        floor_ns = 1e9 / entry
        verdicts.append(f"{'met   ' if floor_ns <= CALL_FLOOR_NS else 'MISSED'} the block's own floor "
                        f"per call: {floor_ns:.1f} ns (target at most {CALL_FLOOR_NS} ns)")
    print()
    print("Targets:")
    for line in verdicts:
        print("  " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
