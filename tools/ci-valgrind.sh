#!/usr/bin/env bash
# Runs the integration tests (the host_* tests, which load the plug-in as a
# host does) under valgrind memcheck; any error or definite leak fails.
# Build directory: build/valgrind. Time limit: QUENLATRO_CI_TIMEOUT seconds (1800).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
limit="${QUENLATRO_CI_TIMEOUT:-1800}"
source "$here/tools/ci-common.sh"
bounded bash "$here/tools/install-deps.sh" valgrind
build="$here/build/valgrind"
bounded cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLATRO_WERROR=ON \
  -DQUENLATRO_BUILD_BENCH=OFF -DQUENLATRO_BUILD_TOOLS=OFF
bounded cmake --build "$build" -j "$(nproc)" --target quenlatro_host_tests
# The allocation-counting tests interpose malloc, which valgrind replaces:
# they cannot see allocations there and are left to the other runs.
filter="${QUENLATRO_VALGRIND_FILTER:--Allocations.*}"
# The test program's shards run side by side, each under its own valgrind.
shards="${QUENLATRO_VALGRIND_SHARDS:-$(nproc)}"
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i bounded valgrind --tool=memcheck --error-exitcode=99 \
    --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite --track-origins=yes \
    --quiet --log-file="$build/valgrind-$i.log" \
    "$build/tests/quenlatro_host_tests" --gtest_brief=1 --gtest_filter="$filter" >"$build/shard-$i.out" 2>&1 &
  pids+=($!)
done
status=0
for ((i = 0; i < shards; i++)); do
  if ! wait "${pids[$i]}"; then
    status=1
    echo "shard $i failed:"; tail -20 "$build/shard-$i.out"; cat "$build/valgrind-$i.log"
  fi
done
[ "$status" -eq 0 ] && echo "valgrind memcheck: clean ($shards shards)"
exit "$status"
