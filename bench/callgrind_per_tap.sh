#!/usr/bin/env bash
# Instructions per tap of the kernel, counted by valgrind's callgrind (exact
# and repeatable, unlike timings on a shared machine). Runs one short
# benchmark case under callgrind and divides the instructions spent in the
# kernel (the output method and everything it calls) by the taps computed.
# valgrind does not run AVX-512 code and hides it from the CPU query, so the
# plug-in as built takes its AVX2 path here.
#
#   bench/callgrind_per_tap.sh [build-dir] [case ...]   (default: W1/vectorized W1/sequential)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
shift || true
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(W1/vectorized W1/sequential W2/vectorized W5/vectorized)
bin="$build/bench/quenlatro_bench"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

for c in "${cases[@]}"; do
    w="${c%%/*}"
    # One iteration: the whole workload once through flag 104.
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" \
        "$bin" --benchmark_filter="^$c/" --benchmark_min_time=0 --benchmark_format=json \
        >"$out/run.json" 2>"$out/log" || { cat "$out/log" >&2; exit 1; }
    iters=$(python3 -c "import json,sys; print(sum(b['iterations'] for b in json.load(open(sys.argv[1]))['benchmarks']))" "$out/run.json")
    # Inclusive cost of mdlComputeOutputs: the kernel and the output copy.
    ir=$(callgrind_annotate --inclusive=yes --threshold=100 "$out/cg.out" 2>/dev/null |
         awk '/quenlatro::mdlComputeOutputs/ && !found {gsub(",", "", $1); print $1; found = 1}')
    python3 - "$c" "$ir" "$iters" <<'PY'
import sys
case, ir, iters = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
# channels, samples per channel, N, D (bench/workloads.h)
k, n, taps, d = {"W1": (1, 1 << 22, 64, 4), "W2": (1, 1 << 22, 512, 8), "W3": (1, 1 << 21, 64, 4),
                 "W4": (16, 1 << 18, 64, 4), "W5": (1, 1 << 21, 64, 4), "W6": (1, 1 << 19, 16384, 8),
                 "W7": (1, 1 << 22, 512, 64)}[case.split("/")[0]]
total = k * n * taps // d * iters
print(f"{case}: {ir} instructions in the output method for {total} taps: {ir / total:.3f} per tap")
PY
done
