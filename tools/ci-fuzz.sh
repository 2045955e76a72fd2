#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UBSan, leak
# checking) and runs each, all in parallel, for QUENLATRO_FUZZ_SECONDS (60)
# from its committed seed corpus in fuzz/corpus/<target>. A crash, a sanitizer
# report, a hang (-timeout), too much memory or a broken invariant fails; the
# input that did it is kept in build/fuzz/artifacts. Prints the executions of
# each target. Build directory: build/fuzz. Time limit: QUENLATRO_CI_TIMEOUT
# seconds (1200).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
limit="${QUENLATRO_CI_TIMEOUT:-1200}"
seconds="${QUENLATRO_FUZZ_SECONDS:-60}"
source "$here/tools/ci-common.sh"
bounded bash "$here/tools/install-deps.sh" clang libclang-rt-14-dev
build="$here/build/fuzz"
bounded cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUENLATRO_WERROR=ON \
  -DQUENLATRO_SANITIZE=address,undefined -DQUENLATRO_BUILD_FUZZ=ON \
  -DQUENLATRO_BUILD_TESTS=OFF -DQUENLATRO_BUILD_BENCH=OFF -DQUENLATRO_BUILD_TOOLS=OFF
bounded cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
targets=(sizes params codegen protocol simulation)
mkdir -p "$build/artifacts"
pids=()
for t in "${targets[@]}"; do
  # The run grows a corpus of its own; the committed seeds stay small.
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  bounded "$build/fuzz/fuzz_$t" "$corpus" "$here/fuzz/corpus/$t" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" >"$build/fuzz_$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  runs="$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$t.log" | grep -o '[0-9]*$' || echo '?')"
  printf 'fuzz_%-10s %-6s %12s executions in %s s\n' "$t" "$result" "$runs" "$seconds"
  if [ "$result" = FAILED ]; then grep -E 'INVARIANT|ERROR|runtime error|SUMMARY' "$build/fuzz_$t.log" | head -20; fi
done
exit "$status"
