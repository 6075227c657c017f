#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a fixed time, a few at once; fails on any finding.
#   scripts/fuzz.sh [seconds per target] [target ...]     (default: 60 s, every target)
# Inputs that reach new code go to build/fuzz/found/<target>/, not into the committed seeds;
# a crashing, leaking or hanging input is written to build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-60}
shift || true
# Targets and the longest input each gets: the readers' inputs are short texts; larger ones
# only make every run slower without reaching new code.
declare -A max_len=(
  [bridge_message]=4096 [command_args]=4096 [account_reply]=4096
  [version_text]=256 [page_request]=1024 [word_book]=2048
)
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(bridge_message command_args account_reply version_text
                                       page_request word_book)
jobs=${TOVIRA_FUZZ_JOBS:-3}
# JSON tokens (number edges, escapes) for the targets that read JSON.
declare -A dict=([bridge_message]=1 [command_args]=1 [account_reply]=1)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out=build/fuzz
mkdir -p "$out/findings" "$out/logs"
run_one() {
  local t=$1
  mkdir -p "$out/found/$t"
  local extra=()
  [ -z "${dict[$t]:-}" ] || extra+=(-dict=fuzz/json.dict)
  if "$out/fuzz/fuzz_$t" "${extra[@]}" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=10 \
       -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/findings/$t-" \
       "$out/found/$t" "fuzz/corpus/$t" >"$out/logs/$t.log" 2>&1; then
    echo "fuzz $t: no finding ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
      "$out/logs/$t.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $t: FINDING, see $out/logs/$t.log and $out/findings/"
    tail -n 40 "$out/logs/$t.log"
    return 1
  fi
}

pids=()
failed=0
for t in "${targets[@]}"; do
  [ -n "${max_len[$t]:-}" ] || { echo "unknown fuzz target: $t" >&2; exit 2; }
  run_one "$t" &
  pids+=($!)
  # Keep at most $jobs running: wait for the oldest before starting more.
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
