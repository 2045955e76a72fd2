#!/usr/bin/env bash
# bitexact-reference.sh BUILD_DIR OUT
# Builds the native (64-bit) plug-in and the result dump in BUILD_DIR and
# writes the dump to OUT: the reference the 32-bit builds must equal.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
out="$2"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLATRO_WERROR=ON \
  -DQUENLATRO_BUILD_BENCH=OFF -DQUENLATRO_BUILD_TOOLS=OFF -DQUENLATRO_BITEXACT_REFERENCE= >/dev/null
cmake --build "$build" -j "$(nproc)" --target quenlatro_bitexact_dump
"$build/tests/quenlatro_bitexact_dump" "$out"
