#!/usr/bin/env bash
# Builds the two packages, in build/package/ (or the directory given):
#   quenlatro_<version>_<arch>.deb   the Linux build as a Debian package:
#                                    plug-in, stand-in host libraries,
#                                    quenlatro-sim, headers, CMake and
#                                    pkg-config files, README, man page
#   quenlatro-<version>-win32.zip    the 32-bit Windows plug-in: quenlatro.dll
#                                    (importing libruq.dll, libzorb.dll and
#                                    halvendis.dll, which the host provides),
#                                    the headers and the README
# Installs what it misses with apt (mingw-w64 for the DLL).
#   tools/package.sh [OUT_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$here/build/package}" && cd "${1:-$here/build/package}" && pwd)"
bash "$here/tools/install-deps.sh" g++-mingw-w64-i686 help2man zip dpkg-dev file
jobs="${QUENLATRO_JOBS:-$(nproc)}"

echo "== Debian package"
linux="$out/linux"
cmake -S "$here" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUENLATRO_WERROR=ON -DQUENLATRO_BUILD_TESTS=OFF -DQUENLATRO_BUILD_BENCH=OFF >/dev/null
cmake --build "$linux" -j "$jobs"
rm -f "$linux"/*.deb
(cd "$linux" && cpack -G DEB >/dev/null)
deb="$(ls "$linux"/quenlatro_*.deb)"
cp "$deb" "$out/"

echo "== Windows ZIP"
win="$out/win32"
cmake -S "$here" -B "$win" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw-i686.cmake" -DQUENLATRO_WERROR=ON \
  -DQUENLATRO_BUILD_TESTS=OFF -DQUENLATRO_BUILD_BENCH=OFF -DQUENLATRO_BUILD_TOOLS=OFF >/dev/null
cmake --build "$win" -j "$jobs" --target quenlatro
file "$win/quenlatro.dll" | grep -q "PE32 executable (DLL).*80386" \
  || { echo "package: quenlatro.dll is not a 32-bit x86 Windows DLL" >&2; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")"
name="quenlatro-$version-win32"
stage="$out/stage"
rm -rf "$stage" "$out/$name.zip"
cmake --install "$win" --prefix "$stage/$name" --strip >/dev/null
(cd "$stage" && zip -qr "$out/$name.zip" "$name")
rm -rf "$stage"

echo "package: $out/$(basename "$deb")"
echo "package: $out/$name.zip"
