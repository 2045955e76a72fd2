#!/usr/bin/env bash
# Builds the packages with tools/package.sh and checks them as a user gets
# them. The .deb is installed with dpkg -i into a private root whose package
# database is a copy of this system's, so its declared dependencies are
# checked against what is installed here and nothing of the system changes;
# the installed quenlatro-sim demo must run with the installed plug-in and the
# installed Python package import and compute with it, the
# package must refuse to install without one of its dependencies, and it must
# remove cleanly. The ZIP must hold quenlatro.dll, the headers and the README
# and none of the stand-in DLLs, and the DLL must export only zorbFunction
# and import the host's libraries by their names.
# Build directory: build/package. Time limit: QUENLATRO_CI_TIMEOUT seconds (900).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
limit="${QUENLATRO_CI_TIMEOUT:-900}"
source "$here/tools/ci-common.sh"
out="$here/build/package"
bounded bash "$here/tools/package.sh" "$out"
deb="$(ls "$out"/quenlatro_*.deb)"
zip="$(ls "$out"/quenlatro-*-win32.zip)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quenlatro-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "ci-package: $*" >&2; exit 1; }

# A private root with this system's package database.
new_root() {
  local root="$1"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
  touch "$root/var/lib/dpkg/available"
}
# dpkg in that root; its maintainer scripts (ldconfig) run outside it. The
# database copy has no file lists, about which dpkg warns for every package.
root_dpkg() {
  local root="$1" rc=0; shift
  bounded dpkg --root="$root" --force-script-chrootless "$@" >"$root/dpkg.log" 2>&1 || rc=$?
  grep -v "^dpkg: warning: files list file for package .* missing" "$root/dpkg.log" || true
  return "$rc"
}

echo "== the .deb: dependencies, install, demo, removal"
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in libsndfile1 libfftw3-double3 libliquid1 gnuplot python3-numpy; do
  case "$depends" in *"$needed"*) ;; *) fail "Depends lacks $needed: $depends" ;; esac
done
root="$work/root"
new_root "$root"
root_dpkg "$root" -i "$deb" >"$work/install.log" || { cat "$work/install.log" >&2; fail "dpkg -i failed"; }
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' quenlatro)" = "install ok installed" ] \
  || fail "quenlatro is not installed in the private root"
tool="$root/usr/bin/quenlatro-sim"
"$tool" --version
env -u QUENLATRO_PLUGIN "$tool" demo --out-dir "$work/demo" 2>"$work/demo.err" \
  || { cat "$work/demo.err" >&2; fail "the installed demo failed"; }
grep -qx "  plug-in      $root/usr/lib/libquenlatro.so" "$work/demo.err" \
  || { cat "$work/demo.err" >&2; fail "the installed demo did not load the installed plug-in"; }
[ -s "$work/demo/output.wav" ] && [ -s "$work/demo/plot.png" ] || fail "the demo wrote no output"
# The Python package, where Debian's python3 looks for it under /usr.
site="$(ls -d "$root"/usr/lib/python3.*/dist-packages)"
(cd "$work" && env -u QUENLATRO_PLUGIN PYTHONPATH="$site" /usr/bin/python3 -c '
import sys, numpy as np, quenlatro
assert quenlatro._PLUGIN.path.startswith(sys.argv[1] + "/usr/lib/"), quenlatro._PLUGIN.path
assert np.array_equal(quenlatro.decimate([0.5, 0.5], np.arange(6.0), 2), [0.0, 1.5, 3.5])
' "$root") || fail "the installed Python package failed"
root_dpkg "$root" -r quenlatro >"$work/remove.log" || { cat "$work/remove.log" >&2; fail "dpkg -r failed"; }
[ ! -e "$tool" ] && [ ! -e "$root/usr/lib/libquenlatro.so.1" ] || fail "dpkg -r left files behind"

# Without libsndfile1 in the database the package must not install.
bare="$work/bare"
new_root "$bare"
awk -v RS= -v ORS='\n\n' '!/^Package: libsndfile1\n/' /var/lib/dpkg/status >"$bare/var/lib/dpkg/status"
if root_dpkg "$bare" -i "$deb" >"$work/bare.log"; then fail "installed without libsndfile1"; fi
grep -q "depends on libsndfile1" "$work/bare.log" || { cat "$work/bare.log" >&2; fail "no dependency error"; }

echo "== the Windows ZIP: contents, exports and imports"
listing="$(unzip -Z1 "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | sort | tr '\n' ' ')"
expected="README.md include/quenlatro/bkwrite.h include/quenlatro/block_record.h include/quenlatro/host_services.h quenlatro.dll tools/doc/run-example.png "
[ "$listing" = "$expected" ] || fail "the ZIP holds: $listing"
unzip -q "$zip" -d "$work/zip"
dll="$(ls "$work"/zip/*/quenlatro.dll)"
bounded cmake -DOBJDUMP=i686-w64-mingw32-objdump -DLIB="$dll" \
  "-DHOST_DLLS=libruq.dll;libzorb.dll;halvendis.dll" -P "$here/tests/check_dll_exports.cmake"
echo "ci-package: .deb installs, runs and removes; ZIP holds the DLL, headers and README ($((SECONDS - start)) s)"
