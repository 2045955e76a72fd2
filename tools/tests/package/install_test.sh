#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the tree, and checks that
# the moved tree works unchanged: quenlatro-sim --version and demo, and a tiny
# host built against it with find_package and with pkg-config, whose size
# column must equal the moved tool's.
#   install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quenlatro-install-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
p="$work/moved"
for f in bin/quenlatro-sim lib/libquenlatro.so lib/libruq.so lib/libzorb.so lib/libhalvendis.so \
         include/quenlatro/host_services.h include/quenlatro/block_record.h \
         include/quenlatro/bkwrite.h lib/cmake/quenlatro/quenlatroConfig.cmake \
         lib/cmake/quenlatro/quenlatroConfigVersion.cmake lib/pkgconfig/quenlatro.pc \
         share/doc/quenlatro/README.md share/man/man1/quenlatro-sim.1; do
  [ -e "$p/$f" ] || fail "$f is not installed"
done
soname="$(readelf -d "$p/lib/libquenlatro.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
[ "$soname" = "libquenlatro.so.1" ] || fail "SONAME is '$soname', expected libquenlatro.so.1"

# The moved tool: the same version as the built one, and a demo that passes
# its own check against a direct convolution, with the moved plug-in.
version="$("$p/bin/quenlatro-sim" --version)"
[ "$version" = "$("$build/tools/quenlatro-sim" -V)" ] || fail "moved --version: $version"
case "$version" in "quenlatro-sim 1."*) ;; *) fail "--version printed '$version'" ;; esac
env -u QUENLATRO_PLUGIN "$p/bin/quenlatro-sim" demo --out-dir "$work/demo" 2>"$work/demo.err" \
  || { cat "$work/demo.err" >&2; fail "moved demo failed"; }
grep -qx "  plug-in      $p/lib/libquenlatro.so" "$work/demo.err" \
  || { cat "$work/demo.err" >&2; fail "the moved demo did not load the moved plug-in"; }
grep -q "^man\|QUENLATRO-SIM" "$p/share/man/man1/quenlatro-sim.1" || fail "man page is empty"
grep -qF '\fB\-V\fR, \fB\-\-version\fR' "$p/share/man/man1/quenlatro-sim.1" \
  || fail "man page lacks -V, --version"

# The consumer's FILTER, column by column 1 2 3 4, as the tool reads it.
printf '1 3\n2 4\n' >"$work/filter.txt"
expected="$("$p/bin/quenlatro-sim" sizes --filter "$work/filter.txt" --decimation 2 \
  --channels 1 2>&1)" || fail "sizes failed: $expected"

# find_package: the consumer configures against the moved prefix only.
cmake -S "$here/consumer" -B "$work/consumer-cmake" -DCMAKE_PREFIX_PATH="$p" \
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/consumer-cmake" >/dev/null
plugin="$(cat "$work/consumer-cmake/plugin-path.txt")"
case "$plugin" in "$p/lib/libquenlatro.so"*) ;; *) fail "quenlatro_PLUGIN is '$plugin'" ;; esac
got="$("$work/consumer-cmake/consumer" "$plugin")" || fail "find_package consumer failed"
[ "$got" = "$expected" ] || fail "find_package consumer's sizes differ from the tool's"
if cmake -S "$here/consumer" -B "$work/consumer-v2" -DCMAKE_PREFIX_PATH="$p" -DWANT_VERSION=2.0 \
   >/dev/null 2>&1; then
  fail "find_package(quenlatro 2.0) accepted version 1"
fi

# pkg-config: the same consumer, compiled by hand from the .pc file's flags.
export PKG_CONFIG_PATH="$p/lib/pkgconfig"
project_version="$(echo "$version" | cut -d' ' -f2)"
[ "$(pkg-config --modversion quenlatro)" = "$project_version" ] \
  || fail "pkg-config version $(pkg-config --modversion quenlatro), tool $project_version"
# shellcheck disable=SC2046
cc -o "$work/consumer-pc" "$here/consumer/consumer.c" $(pkg-config --cflags --libs quenlatro) -ldl
got="$("$work/consumer-pc" "$(pkg-config --variable=plugin quenlatro)")" \
  || fail "pkg-config consumer failed"
[ "$got" = "$expected" ] || fail "pkg-config consumer's sizes differ from the tool's"
echo "install test: moved tree at $p works (tool, demo, find_package, pkg-config)"
