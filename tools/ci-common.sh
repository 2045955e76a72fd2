# Sourced by the tools/ci-*.sh parts after they set $limit (seconds).
# bounded CMD...: runs a step within what is left of the part's time limit.
start=$SECONDS
bounded() {
  local left=$((limit - (SECONDS - start)))
  if [ "$left" -le 0 ]; then echo "$(basename "$0"): time limit of $limit s reached" >&2; exit 124; fi
  timeout --kill-after=10 "$left" "$@"
}
