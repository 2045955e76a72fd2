#!/usr/bin/env bash
# Installs the Debian packages of the peer comparisons (compare_peers.py,
# tool_bench.py) when any is missing: the benchmark library, scipy, the
# libraries the peer programs link against, sox and GNU time. CMake builds each peer program only when its
# library is found, so the test suite needs none of them.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
exec bash "$here/tools/install-deps.sh" libbenchmark-dev python3-scipy python3-numpy libliquid-dev \
  libvolk2-dev gnuradio-dev libsoxr-dev sox time
