#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, when
# any is missing. Run as root (or with sudo available).
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config python3 googletest libgtest-dev libgmock-dev libbenchmark-dev)
# quenlatro-sim: filter design, WAV, FFT, and gnuplot for its plots.
packages+=(libliquid-dev libsndfile1-dev libfftw3-dev gnuplot-nox)
# Its man page, made from --help at build time.
packages+=(help2man)
# Its JSON summary.
packages+=(nlohmann-json3-dev)
# The Python package and its tests, for Debian's python3.
packages+=(python3-dev python3-pybind11 pybind11-dev python3-numpy python3-scipy python3-pytest)
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
