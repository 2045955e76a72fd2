#!/usr/bin/env python3
"""The plug-in's deepest call chain against a stack limit.

    check_stack_usage.py LIMIT_BYTES OBJECT_DIR

Reads the call graphs and frame sizes that GCC writes beside each object
with -fcallgraph-info=su (one .ci file per source), adds up the frames
along every call chain and fails when the deepest chain exceeds the limit,
when a frame is unbounded, or when functions call each other in a cycle.
Library functions (memcpy, the host's services) are not counted.

Calls through pointers are taken as calls to the deepest function that can
stand behind them: the lane cores' functions (engine/kernel_vector_*.cpp:
sse2, avx2, avx512) reached from the driver, the block's methods and
everything else outside glue/ reached from the entry and its dispatch. A
lane core must make no call through a pointer itself.
"""
import os
import re
import sys

NODE = re.compile(r'node: \{ title: "([^"]*)" label: "([^"]*)"')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')
FRAME = re.compile(r'\\n(\d+) bytes \(([a-z,]+)\)')
CORE = re.compile(r'engine/kernel_vector_(sse2|avx2|avx512)\.cpp')
INDIRECT = "__indirect_call"


def level(unit):
    """0 for a lane core's unit, 2 for the entry's and the dispatch's, 1 otherwise."""
    if CORE.search(unit):
        return 0
    if "/glue/" in unit:
        return 2
    return 1


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    limit = int(sys.argv[1])
    frames, names, calls, where = {}, {}, {}, {}
    for root, _, files in os.walk(sys.argv[2]):
        for name in sorted(files):
            if not name.endswith(".ci"):
                continue
            unit = os.path.join(root, name)
            text = open(unit, encoding="utf-8").read()
            for title, label in NODE.findall(text):
                found = FRAME.search(label)
                if found is None:
                    continue  # declared here, defined elsewhere or not ours
                if found.group(2) == "dynamic":
                    sys.exit(f"unbounded frame: {label}")
                lines = label.split("\\n")
                frames[title] = int(found.group(1))
                names[title] = lines[0]
                where[title] = level(unit)
            for caller, callee in EDGE.findall(text):
                calls.setdefault(caller, []).append(callee)
    if not frames:
        sys.exit(f"no call graph files (.ci) under {sys.argv[2]}")

    deepest = {}
    visiting = set()

    def depth(title):
        """(bytes, chain) of the deepest chain from this function."""
        if title in deepest:
            return deepest[title]
        if title in visiting:
            sys.exit(f"recursion through {names[title]}")
        visiting.add(title)
        best = (0, [])
        for callee in calls.get(title, []):
            if callee == INDIRECT:
                if where[title] == 0:
                    sys.exit(f"a lane core calls through a pointer: {names[title]}")
                targets = [t for t in frames if where[t] < where[title]]
            else:
                targets = [callee] if callee in frames else []
            for target in targets:
                found = depth(target)
                if found[0] > best[0]:
                    best = found
        visiting.discard(title)
        deepest[title] = (frames[title] + best[0], [title] + best[1])
        return deepest[title]

    worst = max((depth(t) for t in frames), key=lambda found: found[0])
    print(f"deepest chain: {worst[0]} bytes (limit {limit})")
    for title in worst[1]:
        print(f"  {frames[title]:7d}  {names[title]}")
    if worst[0] > limit:
        sys.exit(f"the plug-in can take {worst[0]} bytes of stack, more than {limit}")


if __name__ == "__main__":
    main()
