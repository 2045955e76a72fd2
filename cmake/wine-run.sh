#!/usr/bin/env bash
# wine-run.sh [--prefix DIR] PROGRAM [ARGS...]
# Runs a Windows program under Wine without touching the user's own prefix:
# WINEPREFIX if set, else DIR; quiet, no Mono or Gecko prompts, bounded in
# time (QUENLATRO_WINE_TIMEOUT seconds, default 600).
set -euo pipefail
prefix=""
if [ "${1:-}" = "--prefix" ]; then prefix="$2"; shift 2; fi
export WINEPREFIX="${WINEPREFIX:-${prefix:-$PWD/.wineprefix}}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH="${WINEARCH:-win32}"
exec timeout --kill-after=10 "${QUENLATRO_WINE_TIMEOUT:-600}" wine "$@"
