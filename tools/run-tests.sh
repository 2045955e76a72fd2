#!/usr/bin/env bash
# Builds the project with warnings as errors and runs the whole test suite:
# the native suite first, then, side by side, the sanitizer builds, valgrind,
# the bounded fuzzing runs, the 32-bit Linux build and the 32-bit Windows
# build under Wine, and the packages (tools/ci-package.sh). Each part's log
# goes to build/ci-logs/PART.log.
#
#   tools/run-tests.sh           everything
#   tools/run-tests.sh --quick   the native suite only
#   tools/ci-PART.sh             one part alone (see the README)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/tools/install-deps.sh"
build="${BUILD_DIR:-$here/build/ci}"
echo "== native build and test suite"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLATRO_WERROR=ON
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
echo "== protocol validator"
"$build/tools/quenlatro-sim" validate
[ "${1:-}" = "--quick" ] && exit 0

# Each part installs what it misses; install it all here first, so that the
# parts running side by side never contend for the package manager.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
fi
bash "$here/tools/install-deps.sh" gcc-multilib g++-multilib googletest g++-mingw-w64-i686 \
  wine wine32:i386 clang libclang-rt-14-dev valgrind zip dpkg-dev file

logs="$here/build/ci-logs"
mkdir -p "$logs"
parts=(sanitizers valgrind fuzz m32 windows package)
declare -A pids started
for part in "${parts[@]}"; do
  bash "$here/tools/ci-$part.sh" >"$logs/$part.log" 2>&1 &
  pids[$part]=$!
  started[$part]=$SECONDS
  echo "== started ci-$part (log: build/ci-logs/$part.log)"
done
passed=0
failed=0
for part in "${parts[@]}"; do
  if wait "${pids[$part]}"; then
    passed=$((passed + 1))
    echo "== ci-$part passed: $(tail -n 1 "$logs/$part.log")"
  else
    failed=$((failed + 1))
    echo "== ci-$part FAILED; the end of its log:"
    tail -n 60 "$logs/$part.log"
  fi
done
echo "ci parts: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
