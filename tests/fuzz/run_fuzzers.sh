#!/usr/bin/env bash
# Runs fuzz targets built by ./run fuzz, each for the given time, and prints
# what each did: executions, coverage (edges and features), the corpus it
# grew, and findings (inputs that made it fail, kept under WORK/findings).
#   run_fuzzers.sh BUILD_DIR SEED_DIR WORK_DIR SECONDS TARGET...
# The committed seeds are read only; new inputs go to WORK/corpus/TARGET.
# FUZZ_JOBS (default 1) targets run at once.
set -uo pipefail
bin=$1 seeds=$2 work=$3 seconds=$4
shift 4
jobs=${FUZZ_JOBS:-1}
mkdir -p "$work/findings" "$work/logs"
stamp=$work/logs/.started
touch "$stamp"  # findings of this run are newer

fuzz_one() {
  local target=$1
  mkdir -p "$work/corpus/$target"
  "$bin/fuzz_$target" "$work/corpus/$target" "$seeds/$target" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$work/findings/$target-" >"$work/logs/$target.log" 2>&1
  echo $? >"$work/logs/$target.status"
}

running=0
for target in "$@"; do
  echo "== fuzzing $target for ${seconds}s" >&2
  fuzz_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait

status=0
printf '%-16s %12s %8s %8s %8s %9s\n' target executions edges features corpus findings
for target in "$@"; do
  log=$work/logs/$target.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  corpus=$(find "$work/corpus/$target" -type f | wc -l)
  found=$(find "$work/findings" -name "$target-*" -newer "$stamp" | wc -l)
  [ "$(cat "$work/logs/$target.status")" = 0 ] || { status=1; found="${found} (exit $(cat "$work/logs/$target.status"))"; }
  printf '%-16s %12s %8s %8s %8s %9s\n' "$target" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$corpus" "$found"
done
if [ $status -ne 0 ]; then
  echo "findings: see $work/findings and $work/logs; add each finding to $seeds/TARGET once fixed" >&2
fi
exit $status
