#!/usr/bin/env bash
# Instructions a call on the per-call floor, counted by valgrind's callgrind
# (exact and repeatable, unlike timings on a shared machine). Runs the
# benchmark's Call/floor/entry and Call/floor/step cases (one output of a
# 4-tap filter a call) under callgrind and prints, per call, the
# instructions of zorbFunction and of the functions it spends them in, and
# per step those of Simulation::stepInPlace (the runner's side and the
# block's). valgrind hides AVX-512, so the plug-in takes its AVX2 path here.
#
#   bench/callgrind_per_call.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
bin="$build/bench/quenlatro_bench"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

for c in entry step; do
    valgrind --tool=callgrind --callgrind-out-file="$out/$c.out" \
        "$bin" --benchmark_filter="^Call/floor/$c/" --benchmark_min_time=0.02 \
        >"$out/$c.log" 2>&1 || { cat "$out/$c.log" >&2; exit 1; }
    callgrind_annotate --inclusive=yes --tree=caller --threshold=100 "$out/$c.out" \
        >"$out/$c.tree" 2>/dev/null
done
python3 - "$out" <<'PY'
import re, sys
out = sys.argv[1]

def blocks(path):
    # callgrind_annotate's caller tree: "<" lines (callers, with call counts)
    # then the "*" line of the function, its inclusive cost first.
    found, callers = {}, 0
    for line in open(path):
        m = re.match(r"\s*([\d,]+) .*?<\s.*\(([\d,]+)x\)", line)
        if m:
            callers += int(m.group(2).replace(",", ""))
            continue
        m = re.match(r"\s*([\d,]+) \([^)]*\)\s+\*\s+(\S+)", line)
        if m:
            name = m.group(2)
            if callers and "???" not in name:
                cost = int(m.group(1).replace(",", ""))
                key = re.sub(r"\(.*", "", name.split(":", 1)[1])
                if key not in found or found[key][1] < callers:
                    found[key] = (cost, callers)
            callers = 0
    return found

entry = blocks(f"{out}/entry.tree")
calls = entry["zorbFunction"][1]
print(f"Call/floor/entry: {calls} calls of zorbFunction")
for key in ["zorbFunction", "quenlatro::dispatchMethodCall", "quenlatro::mdlComputeOutputs",
            "quenlatro::makeKernelCall", "quenlatro::runKernel", "quenlatro::runSequentialKernel",
            "ruqGetNumberOfElements", "isModelMultiTasking"]:
    if key in entry:
        cost, n = entry[key]
        print(f"  {key}: {cost / calls:.0f} instructions a call ({n / calls:.0f} calls of it a call)")
step = blocks(f"{out}/step.tree")
steps = step["runner::Simulation::stepInPlace"][1]
inner = step["zorbFunction"][0] / step["zorbFunction"][1]
whole = step["runner::Simulation::stepInPlace"][0] / steps
print(f"Call/floor/step: {steps} steps: {whole:.0f} instructions a step, "
      f"{inner:.0f} of them in zorbFunction, {whole - inner:.0f} the runner's")
for key in ["zorbHostGuardedCall", "runner::HostBlock::pointInputAt"]:
    if key in step:
        cost, n = step[key]
        print(f"  {key}: {cost / steps:.0f} instructions a step")
PY
