#!/usr/bin/env bash
# Builds the project as 32-bit x86 Linux (-m32, SSE2 arithmetic, GoogleTest
# built from Debian's sources), runs the whole test suite, and checks that the
# plug-in's results are bit-identical to the native 64-bit build's.
# Build directory: build/m32. Time limit: QUENLATRO_CI_TIMEOUT seconds (1200).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
limit="${QUENLATRO_CI_TIMEOUT:-1200}"
source "$here/tools/ci-common.sh"
bounded bash "$here/tools/install-deps.sh" gcc-multilib g++-multilib googletest

build="$here/build/m32"
mkdir -p "$here/build"
reference="$here/build/ref64-m32/bitexact-64.txt"
bounded bash "$here/tools/bitexact-reference.sh" "$here/build/ref64-m32" "$reference"

bounded cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENLATRO_WERROR=ON -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
  -DQUENLATRO_GTEST_FROM_SOURCE=ON -DQUENLATRO_BUILD_BENCH=OFF -DQUENLATRO_BUILD_TOOLS=OFF \
  -DQUENLATRO_BITEXACT_REFERENCE="$reference"
bounded cmake --build "$build" -j "$(nproc)"
file -L "$build/libquenlatro.so" | grep -q "ELF 32-bit" || { echo "libquenlatro.so is not 32-bit" >&2; exit 1; }
bounded ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300

bounded "$build/tests/quenlatro_bitexact_dump" "$build/bitexact-m32.txt"
cmp "$reference" "$build/bitexact-m32.txt"
echo "ci-m32: 32-bit Linux tests passed, results identical to 64-bit ($((SECONDS - start)) s)"
