#!/usr/bin/env bash
# Builds every target with AddressSanitizer + UndefinedBehaviorSanitizer (leak
# checking on; with the check of float-to-integer conversions out of range,
# which UBSan leaves out by default) and runs the whole test suite and the
# protocol validator; builds the block's benchmark and every plug-in build it
# loads with clang and the same sanitizers (clang's sanitized shared libraries
# take their runtime from the loading program) and steps each once; then
# builds with ThreadSanitizer and runs the many-instances test and the
# validator. Any sanitizer report fails: nothing recovers, every report aborts.
# Build directories: build/asan, build/asan-clang, build/tsan. Time limit:
# QUENLATRO_CI_TIMEOUT seconds (1800).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
limit="${QUENLATRO_CI_TIMEOUT:-1800}"
source "$here/tools/ci-common.sh"
bounded bash "$here/tools/install-deps.sh"
jobs="$(nproc)"
tools=ON

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: the whole test suite"
asan="$here/build/asan"
bounded cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLATRO_WERROR=ON \
  -DQUENLATRO_SANITIZE=address,undefined,float-cast-overflow -DQUENLATRO_BUILD_BENCH=OFF \
  -DQUENLATRO_BUILD_TOOLS=$tools
bounded cmake --build "$asan" -j "$jobs"
bounded ctest --test-dir "$asan" --output-on-failure -j "$jobs" --timeout 600
if [ "$tools" = ON ]; then bounded "$asan/tools/quenlatro-sim" validate >/dev/null; fi

echo "== clang AddressSanitizer + UndefinedBehaviorSanitizer: the benchmark and its plug-in builds"
bounded bash "$here/tools/install-deps.sh" clang libclang-rt-14-dev
asan_clang="$here/build/asan-clang"
bounded cmake -S "$here" -B "$asan_clang" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUENLATRO_WERROR=ON \
  -DQUENLATRO_SANITIZE=address,undefined,float-cast-overflow -DQUENLATRO_BUILD_BENCH=ON \
  -DQUENLATRO_BUILD_TESTS=OFF -DQUENLATRO_BUILD_TOOLS=OFF
bounded cmake --build "$asan_clang" -j "$jobs" --target quenlatro_bench
# One short run per plug-in build: each loads and steps under the sanitizers.
bounded "$asan_clang/bench/quenlatro_bench" --benchmark_min_time=0.01 \
  --benchmark_filter='^W1/(sequential|vectorized|vectorized_sse2|vectorized_avx2)/' >/dev/null

echo "== ThreadSanitizer: many instances on many threads"
tsan="$here/build/tsan"
bounded cmake -S "$here" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLATRO_WERROR=ON \
  -DQUENLATRO_SANITIZE=thread -DQUENLATRO_BUILD_BENCH=OFF -DQUENLATRO_BUILD_TOOLS=OFF
bounded cmake --build "$tsan" -j "$jobs" --target quenlatro_host_tests
bounded "$tsan/tests/quenlatro_host_tests" --gtest_filter='ManyInstances.*:Validator.*'
echo "sanitizers: clean"
