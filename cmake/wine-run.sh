#!/usr/bin/env bash
# wine-run.sh [--prefix DIR] PROGRAM [ARGS...]
# Runs a Windows program under Wine without touching the user's own prefix:
# WINEPREFIX if set, else DIR; quiet, no Mono or Gecko prompts, bounded in
# time (QUENLATRO_WINE_TIMEOUT seconds, default 600).
#
# A fault in the program itself reaches Wine as a Windows exception and ends
# the process with an exit code. Wine's own Unix side, though, can die of
# SIGSEGV while it tears a process down: a thread still starting up takes
# the exit signal after its thread data is gone (seen about once in 1500
# runs on a loaded machine, after the program had printed its result). Only
# that death by signal is retried, once, and said so on stderr; every exit
# code, a timeout included, is passed through as it is.
set -uo pipefail
prefix=""
if [ "${1:-}" = "--prefix" ]; then prefix="$2"; shift 2; fi
export WINEPREFIX="${WINEPREFIX:-${prefix:-$PWD/.wineprefix}}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH="${WINEARCH:-win32}"
run() { timeout --kill-after=10 "${QUENLATRO_WINE_TIMEOUT:-600}" wine "$@"; }
run "$@"
status=$?
if [ "$status" -eq 139 ]; then
  echo "wine-run.sh: wine itself died of SIGSEGV; running $1 once more" >&2
  run "$@"
  status=$?
fi
exit "$status"
