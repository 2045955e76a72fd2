#!/usr/bin/env bash
# crossing.sh - where each lane core starts to beat the plain kernel on small
# calls. Builds the plug-in fixed to the plain kernel and, for each vector
# path this CPU has, fixed to that path with the size rule off
# (QUENLATRO_LANES_ANY_SIZE: the lanes take every call of two or more
# outputs). Then it steps them in turn with quenlatro_plugin_ab on W1's
# shape (N = 64, D = 4) with each combination of real and complex input and
# taps, and on W4 (16 channels), at frames of 16 to 256 samples: 256 to 4096
# multiply-adds of completed outputs a channel. It prints each path's speed
# against the plain kernel's (above 1: the lanes are faster). The dispatch's
# crossings (LaneCore::paysFrom in engine/kernel_vector_<width>.cpp) are
# read off these tables.
#
#   bench/crossing.sh [--m32 | --win32] [--rounds N] [BUILD_DIR]
#
# --m32 builds and runs 32-bit x86 Linux (needs gcc-multilib and
# g++-multilib); --win32 builds the 32-bit Windows DLLs with mingw-w64 and
# runs them under Wine (needs g++-mingw-w64-i686 and wine), as
# tools/ci-windows.sh does. BUILD_DIR defaults to build/crossing,
# build/crossing-m32 or build/crossing-win32. Pin it to one CPU on a shared
# machine: taskset -c 3 bench/crossing.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target=native
rounds=5
dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --m32) target=m32 ;;
    --win32) target=win32 ;;
    --rounds) rounds="$2"; shift ;;
    -*) echo "usage: $0 [--m32 | --win32] [--rounds N] [BUILD_DIR]" >&2; exit 2 ;;
    *) dir="$1" ;;
  esac
  shift
done
flags="" suffix="" words="64-bit Linux" configure=()
case "$target" in
  m32) flags="-m32" suffix="-m32" words="32-bit Linux" ;;
  win32)
    suffix="-win32" words="32-bit Windows under Wine"
    configure=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake") ;;
esac
[ -n "$dir" ] || dir="$root/build/crossing$suffix"
mkdir -p "$dir"

# The builds, name:kernel path; the vector paths only where the CPU runs them.
builds=(plain:0 sse2:1)
grep -qw avx2 /proc/cpuinfo && builds+=(avx2:2)
grep -qw avx512f /proc/cpuinfo && builds+=(avx512:3)

plugins=()
for b in "${builds[@]}"; do
  name="${b%%:*}" path="${b##*:}"
  defs="-DQUENLATRO_KERNEL_PATH=$path"
  [ "$name" != plain ] && defs="$defs -DQUENLATRO_LANES_ANY_SIZE"
  cmake -S "$root" -B "$dir/$name" "${configure[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags $defs" \
    -DQUENLATRO_BUILD_TESTS=OFF -DQUENLATRO_BUILD_BENCH=OFF -DQUENLATRO_BUILD_TOOLS=OFF >/dev/null
  targets=(quenlatro)
  [ "$name" = plain ] && targets+=(runner)
  cmake --build "$dir/$name" -j "$(nproc)" --target "${targets[@]}" >/dev/null
  if [ "$target" = win32 ]; then
    # Beside the stepper, each under its own name: Windows finds a DLL's
    # own imports (the host's libraries) in the program's folder.
    cp "$dir/$name/quenlatro.dll" "$dir/quenlatro_$name.dll"
    plugins+=("quenlatro_$name.dll")
  else
    plugins+=("$dir/$name/libquenlatro.so")
  fi
done

# The stepper, built here so that it matches the plug-ins' word size.
plain="$dir/plain"
if [ "$target" = win32 ]; then
  cp "$plain"/libruq.dll "$plain"/libzorb.dll "$plain"/halvendis.dll "$dir/"
  i686-w64-mingw32-g++-posix -O2 -std=c++17 -msse2 -mfpmath=sse -I"$root" \
    "$root/bench/plugin_ab.cpp" "$plain/librunner.a" "$plain/libruq.dll.a" "$plain/libzorb.dll.a" \
    "$plain/libhalvendis.dll.a" -static -o "$dir/plugin_ab.exe"
  stepper() {
    (cd "$dir" && bash "$root/cmake/wine-run.sh" --prefix "$dir/wineprefix" ./plugin_ab.exe "$@" 2>/dev/null) |
      tr -d '\r'
  }
else
  c++ $flags -O2 -std=c++17 -I"$root" "$root/bench/plugin_ab.cpp" "$plain/librunner.a" \
    -L"$plain" -lruq -lzorb -lhalvendis -ldl -Wl,-rpath,"$plain" -o "$dir/plugin_ab"
  stepper() { "$dir/plugin_ab" "$@"; }
fi

names=()
for b in "${builds[@]:1}"; do names+=("${b%%:*}"); done
echo "Lanes against the plain kernel ($words, $rounds rounds a point):"
stepper W1 4096 1 "${plugins[0]}" | sed -n 2p
for w in W1 W1C W3 W5 W4; do
  case "$w" in
    W1) what="real input, real taps" ;;
    W1C) what="real input, complex taps" ;;
    W3) what="complex input, real taps" ;;
    W5) what="complex input, complex taps" ;;
    W4) what="real, 16 channels" ;;
  esac
  echo
  echo "$w ($what)"
  printf '  %-16s' "multiply-adds"
  for n in "${names[@]}"; do printf ' %8s' "$n"; done
  echo
  for f in 16 32 64 128 256; do
    ratios=$(stepper "$w" "$f" "$rounds" "${plugins[@]}" | awk '/ ratio /{print $NF}' | tail -n +2)
    printf '  %-16s' "$((f * 16))"
    for r in $ratios; do printf ' %8s' "$r"; done
    echo
  done
done
