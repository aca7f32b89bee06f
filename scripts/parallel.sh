# Sourced by the scripts that run many slow processes at once.
# inParallel JOBS FUNCTION ARG...: calls FUNCTION ARG for every ARG in the background, at most
# JOBS at a time, and returns when all have ended. The calls report their own results.
inParallel() {
  local jobs=$1 function=$2 running=0 arg
  shift 2
  for arg in "$@"; do
    "$function" "$arg" &
    running=$((running + 1))
    if ((running >= jobs)); then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait || true
}
