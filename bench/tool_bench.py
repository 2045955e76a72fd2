#!/usr/bin/env python3
"""The whole quenlatro-sim run against what a user would script instead, in
one run on one machine: wall time and peak RSS (GNU time's %M) of

  CSV  quenlatro-sim run on a two-column CSV file (17-digit values), against
       numpy.loadtxt + scipy.signal.upfirdn + numpy.savetxt on the same file
       and with the same taps and D;
  WAV  quenlatro-sim run on a stereo 16-bit WAV file, against
       scipy.io.wavfile.read + upfirdn + wavfile.write, and sox's
       "fir TAPS downsample D", the same decimation;
  read the input's parsing alone: quenlatro-sim with raw output to /dev/null
       at D = 64 (parsing, the filter and nothing else worth counting)
       against numpy.loadtxt alone;
  flat the tool's peak RSS on a short input beside the long one (CSV of
       --small-mb, WAV of --small-minutes).

Every program runs in turn within each round, several rounds, and each figure
is the median of its rounds. Ratios are the peer's time over the tool's.

    bench/tool_bench.py [--build build/release] [--work build/bench-tool]
                        [--csv-mb 1000] [--wav-minutes 30] [--small-mb 10]
                        [--small-minutes 1] [--rounds 3] [--skip-peers]
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import textwrap
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
D = 4
TAPS = 64

PEER_CSV = textwrap.dedent("""
    import sys
    import numpy as np
    from scipy.signal import upfirdn
    src, taps, out, d = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    h = np.loadtxt(taps)
    x = np.loadtxt(src, delimiter=",")
    if out != "-":
        y = upfirdn(h, x, 1, d, axis=0)[: x.shape[0] // d]
        np.savetxt(out, y, fmt="%.17g", delimiter=",")
""")

PEER_WAV = textwrap.dedent("""
    import sys
    import numpy as np
    from scipy.io import wavfile
    from scipy.signal import upfirdn
    src, taps, out, d = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    h = np.loadtxt(taps)
    rate, x = wavfile.read(src)
    x = x / 32768.0
    y = upfirdn(h, x, 1, d, axis=0)[: x.shape[0] // d]
    wavfile.write(out, rate // d, y.astype(np.float32))
""")


def python():
    # Debian's python3-numpy and python3-scipy belong to the system interpreter.
    return "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def peer_env():
    # loadtxt, upfirdn and savetxt use no BLAS; the OpenBLAS tuning variables
    # set on some machines only slow numpy's start-up.
    env = dict(os.environ)
    env.pop("OPENBLAS_CORETYPE", None)
    env.pop("OPENBLAS_L2_SIZE", None)
    return env


def measure(argv, env=None):
    """Wall seconds and peak RSS (MiB) of one run; fails on a non-zero exit.

    The peak is GNU time's: ru_maxrss of a child forked from this Python
    process would start at the interpreter's own resident size."""
    report = os.path.join(os.environ.get("TMPDIR", "/tmp"), "tool_bench_rss.%d" % os.getpid())
    timed = ["/usr/bin/time", "-f", "%M", "-o", report] + argv if TIME else argv
    started = time.monotonic()
    child = subprocess.run(timed, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, env=env)
    seconds = time.monotonic() - started
    if child.returncode != 0:
        raise SystemExit("failed (%d): %s\n%s" % (child.returncode, " ".join(argv),
                                                  child.stderr.decode(errors="replace")))
    peak = float("nan")
    if TIME:
        with open(report) as f:
            peak = int(f.read().split()[-1]) / 1024.0
        os.unlink(report)
    return seconds, peak


TIME = os.path.exists("/usr/bin/time")


def write_taps(path):
    import math
    # A windowed-sinc lowpass for D = 4.
    taps = []
    for i in range(TAPS):
        t = i - (TAPS - 1) / 2.0
        sinc = 1.0 if t == 0 else math.sin(math.pi * t / D) / (math.pi * t / D)
        window = 0.54 - 0.46 * math.cos(2 * math.pi * i / (TAPS - 1))
        taps.append(sinc * window / D)
    with open(path, "w") as f:
        f.write("".join("%.17g\n" % v for v in taps))


def write_csv(path, megabytes):
    """Two columns of 17-digit values, a block of random rows repeated."""
    import random
    rng = random.Random(1)
    block = "".join("%.17g,%.17g\n" % (rng.gauss(0, 1), rng.gauss(0, 1))
                    for _ in range(100000)).encode()
    target = int(megabytes * 1e6)
    with open(path, "wb") as f:
        written = 0
        while written < target:
            f.write(block)
            written += len(block)


def write_wav(path, minutes, rate=48000):
    """Stereo 16-bit PCM: a second of noise and tones repeated."""
    import random
    import math
    rng = random.Random(2)
    second = bytearray()
    for n in range(rate):
        left = 0.3 * math.sin(2 * math.pi * 1000 * n / rate) + 0.1 * rng.uniform(-1, 1)
        right = 0.3 * math.sin(2 * math.pi * 9000 * n / rate) + 0.1 * rng.uniform(-1, 1)
        second += struct.pack("<hh", int(left * 32767), int(right * 32767))
    seconds = int(minutes * 60)
    data = len(second) * seconds
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16) +
                b"data" + struct.pack("<I", data))
        for _ in range(seconds):
            f.write(second)


def prepare(work, name, make, *args):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        print("making %s" % path, file=sys.stderr)
        make(path + ".part", *args)
        os.rename(path + ".part", path)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-tool"))
    parser.add_argument("--csv-mb", type=float, default=1000)
    parser.add_argument("--wav-minutes", type=float, default=30)
    parser.add_argument("--small-mb", type=float, default=10)
    parser.add_argument("--small-minutes", type=float, default=1)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--skip-peers", action="store_true", help="the tool's figures only")
    args = parser.parse_args()

    tool = os.path.join(args.build, "tools", "quenlatro-sim")
    if not os.path.exists(tool):
        raise SystemExit("no %s: build first (tools/run-demo.sh builds build/release)" % tool)
    os.makedirs(args.work, exist_ok=True)
    taps = os.path.join(args.work, "taps.txt")
    write_taps(taps)
    csv = prepare(args.work, "long-%g.csv" % args.csv_mb, write_csv, args.csv_mb)
    small_csv = prepare(args.work, "short-%g.csv" % args.small_mb, write_csv, args.small_mb)
    wav = prepare(args.work, "long-%gmin.wav" % args.wav_minutes, write_wav, args.wav_minutes)
    small_wav = prepare(args.work, "short-%gmin.wav" % args.small_minutes, write_wav,
                        args.small_minutes)
    out = os.path.join(args.work, "out")
    os.makedirs(out, exist_ok=True)
    if not TIME:
        print("/usr/bin/time not installed (Debian: time): no peak RSS", file=sys.stderr)
    sox = shutil.which("sox")
    sox_taps = os.path.join(args.work, "taps-sox.txt")
    shutil.copyfile(taps, sox_taps)

    def ours(src, dst, *extra):
        return [tool, "run", "--input", src, "--output", dst, "--taps", taps,
                "--decimation", str(D), "--frame-size", "4096", "--quiet"] + list(extra)

    jobs = [
        ("csv", "quenlatro-sim run", ours(csv, os.path.join(out, "q.csv")), None),
        ("csv short", "quenlatro-sim run", ours(small_csv, os.path.join(out, "qs.csv")), None),
        ("wav", "quenlatro-sim run", ours(wav, os.path.join(out, "q.wav")), None),
        ("wav short", "quenlatro-sim run", ours(small_wav, os.path.join(out, "qs.wav")), None),
        ("read", "quenlatro-sim run (raw to /dev/null, D 64)",
         [tool, "run", "--input", csv, "--output", "/dev/null", "--output-format", "raw",
          "--decimation", "64", "--frame-size", "4096", "--quiet"], None),
    ]
    if not args.skip_peers:
        jobs += [
            ("csv", "numpy.loadtxt + upfirdn + savetxt",
             [python(), "-c", PEER_CSV, csv, taps, os.path.join(out, "n.csv"), str(D)], peer_env()),
            ("wav", "wavfile.read + upfirdn + wavfile.write",
             [python(), "-c", PEER_WAV, wav, taps, os.path.join(out, "n.wav"), str(D)], peer_env()),
            ("read", "numpy.loadtxt alone",
             [python(), "-c", PEER_CSV, csv, taps, "-", str(D)], peer_env()),
        ]
        if sox:
            jobs.append(("wav", "sox fir + downsample",
                         [sox, wav, "-e", "floating-point", "-b", "32",
                          os.path.join(out, "s.wav"), "fir", sox_taps, "downsample", str(D)], None))
        else:
            print("sox not installed: its row is left out", file=sys.stderr)

    times = {i: [] for i in range(len(jobs))}
    peaks = {i: [] for i in range(len(jobs))}
    for r in range(args.rounds):
        for i, (_, name, argv, env) in enumerate(jobs):
            seconds, peak = measure(argv, env)
            times[i].append(seconds)
            peaks[i].append(peak)
            print("round %d  %-44s %8.2f s %8.1f MiB" % (r + 1, name, seconds, peak),
                  file=sys.stderr)

    sizes = {"csv": os.path.getsize(csv), "csv short": os.path.getsize(small_csv),
             "wav": os.path.getsize(wav), "wav short": os.path.getsize(small_wav),
             "read": os.path.getsize(csv)}
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    print("quenlatro-sim as a whole, %s, %d rounds, medians; D = %d, %d taps"
          % (cpu, args.rounds, D, TAPS))
    print("%-10s %-44s %9s %9s %9s %10s" % ("input", "program", "seconds", "MB/s", "peak MiB",
                                             "time/tool"))
    tool_time = {}
    for i, (kind, name, _, _) in enumerate(jobs):
        if name.startswith("quenlatro-sim"):
            tool_time[kind] = statistics.median(times[i])
    for i, (kind, name, _, _) in enumerate(jobs):
        t = statistics.median(times[i])
        ratio = t / tool_time[kind] if kind in tool_time else float("nan")
        print("%-10s %-44s %9.2f %9.1f %9.1f %9.2fx" % (
            kind, name, t, sizes[kind] / t / 1e6, statistics.median(peaks[i]), ratio))


if __name__ == "__main__":
    main()
