#!/usr/bin/env bash
# Cross-builds the plug-in, the stand-in platform DLLs and the test programs
# for 32-bit Windows with mingw-w64 (i686), checks the plug-in DLL's exports
# and imports, runs the whole test suite under Wine (32-bit, private prefix
# build/win32/wineprefix), and checks that the plug-in's results are
# bit-identical to the native 64-bit build's.
# Build directory: build/win32. Time limit: QUENLATRO_CI_TIMEOUT seconds (1800).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
limit="${QUENLATRO_CI_TIMEOUT:-1800}"
source "$here/tools/ci-common.sh"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
fi
bounded bash "$here/tools/install-deps.sh" g++-mingw-w64-i686 wine wine32:i386 googletest

build="$here/build/win32"
mkdir -p "$build"
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
# No Wine process may outlive the run, whatever its end.
trap 'timeout 30 wineserver -k >/dev/null 2>&1 || true' EXIT

reference="$here/build/ref64-win32/bitexact-64.txt"
bounded bash "$here/tools/bitexact-reference.sh" "$here/build/ref64-win32" "$reference"

# Create the prefix once, before the build runs test programs for discovery.
bounded wineboot -i >/dev/null 2>&1
bounded wineserver -w || true

bounded cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw-i686.cmake" -DQUENLATRO_WERROR=ON \
  -DQUENLATRO_GTEST_FROM_SOURCE=ON -DQUENLATRO_BUILD_BENCH=OFF -DQUENLATRO_BUILD_TOOLS=OFF \
  -DQUENLATRO_BITEXACT_REFERENCE="$reference"
bounded cmake --build "$build" -j "$(nproc)"
file "$build/quenlatro.dll" | grep -q "PE32 executable (DLL).*80386" \
  || { echo "quenlatro.dll is not a 32-bit x86 Windows DLL" >&2; exit 1; }
bounded ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300

bounded "$here/cmake/wine-run.sh" "$build/quenlatro_bitexact_dump.exe" "$build/bitexact-win32.txt"
cmp "$reference" "$build/bitexact-win32.txt"
echo "ci-windows: Windows tests passed under Wine, results identical to 64-bit ($((SECONDS - start)) s)"
