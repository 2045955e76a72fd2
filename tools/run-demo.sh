#!/usr/bin/env bash
# Installs what is missing, builds the project and runs quenlatro-sim's demo:
# its WAV files, CSV files and plot go to out/demo/ (or the directory given),
# its summary to the terminal.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/out/demo}"
bash "$here/tools/install-deps.sh"
build="${BUILD_DIR:-$here/build/release}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target quenlatro-sim
"$build/tools/quenlatro-sim" demo --out-dir "$out"
