#!/usr/bin/env bash
# wine-run.sh [--prefix DIR] PROGRAM [ARGS...]
# Runs a Windows program under Wine without touching the user's own prefix:
# WINEPREFIX if set, else DIR; quiet, no Mono or Gecko prompts, bounded in
# time (QUENLATRO_WINE_TIMEOUT seconds, default 600).
#
# A fault in the program itself reaches Wine as a Windows exception and ends
# the process with an exit code. Two failures of Wine's own on a loaded
# machine are retried, once, and said so on stderr:
# - its Unix side dies of SIGSEGV while it tears a process down (a thread
#   still starting up takes the exit signal after its thread data is gone;
#   about once in 2000 runs, after the program had printed its result);
# - its client loses the server ("wine client error"), which stops a few
#   seconds after its last program ended and can go just as the next one
#   connects.
# Every other exit code, a timeout included, is passed through as it is.
set -uo pipefail
prefix=""
if [ "${1:-}" = "--prefix" ]; then prefix="$2"; shift 2; fi
export WINEPREFIX="${WINEPREFIX:-${prefix:-$PWD/.wineprefix}}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH="${WINEARCH:-win32}"
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
# Wine's messages are collected to be read, then passed on to stderr.
run() {
  timeout --kill-after=10 "${QUENLATRO_WINE_TIMEOUT:-600}" wine "$@" 2>"$errors"
  local status=$?
  cat "$errors" >&2
  return "$status"
}
run "$@"
status=$?
why=""
if [ "$status" -eq 139 ]; then
  why="wine itself died of SIGSEGV"
elif [ "$status" -ne 0 ] && grep -q "^wine client error" "$errors"; then
  why="wine's client lost its server"
fi
if [ -n "$why" ]; then
  echo "wine-run.sh: $why; running $1 once more" >&2
  run "$@"
  status=$?
fi
exit "$status"
