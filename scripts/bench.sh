#!/usr/bin/env bash
# The benchmark command. Sets up (with the reference players), builds a
# release in build-bench/, generates the large clips once and runs every
# benchmark program, each printing its figures beside the reference measured in
# the same run and their ratio. Each run's figures are saved in
# build-bench/results/<date-time>[-cores<list>]/ (one TSV per program, and
# table.txt); a table of all of them is printed at the end.
#   scripts/bench.sh [--cores LIST] [--skip-setup] [program...]
#     --cores 0,1    run everything (the references too) on these CPUs only
#     program        run only these, e.g. bench_fill bench_step
# Absolute times vary between machines and runs; compare the ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench

cores=""
setup=1
programs=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --cores) cores=$2; shift 2 ;;
    --skip-setup) setup=0; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) programs+=("$1"); shift ;;
  esac
done

if [[ $setup == 1 ]]; then
  bash "$root/scripts/setup.sh" --bench
fi
jobs=${BENCH_BUILD_JOBS:-4}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if [[ ${#programs[@]} -eq 0 ]]; then
  # The suite, cheapest first, so a broken set-up shows early.
  programs=(bench_launch bench_step bench_memory bench_fill bench_media_fill bench_seek bench_play
            bench_remote bench_sound)
fi
cmake --build "$build" -j "$jobs" --target tavella "${programs[@]}"
bash "$root/tests/fixtures/make_fixtures.sh" --bench "$build/fixtures"

run=$build/results/$(date +%Y%m%d-%H%M%S)${cores:+-cores$cores}
mkdir -p "$run"
runner=()
if [[ -n $cores ]]; then runner=(taskset -c "$cores"); fi
{
  echo "commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)$(git -C "$root" diff --quiet 2>/dev/null || echo ' (with local changes)')"
  echo "cores ${cores:-all} of $(nproc --all); $(ffmpeg -version | head -1); $(mpv --version | head -1)"
} | tee "$run/about.txt"

status=0
for program in "${programs[@]}"; do
  echo "== $program"
  # The libraries' own chatter (ALSA, JACK probing) goes to a log.
  if ! "${runner[@]}" "$build/bench/$program" "$build/fixtures" "$run" 2>>"$run/stderr.log"; then
    echo "   $program reported a failure (see $run/stderr.log)"
    status=1
  fi
done

echo
echo "== Figures ($run)"
for tsv in "$run"/bench_*.tsv; do
  [[ -f $tsv ]] || continue
  grep -v '^#' "$tsv" | tail -n +2
done | awk -F'\t' 'BEGIN { OFS = "\t"; print "figure", "clip", "tavella", "min..max", "unit", "reference", "value", "min..max", "ratio", "target" }
                   { print $1, $2, $4, ($9 == "" ? "-" : $9), $3, $5, $6, ($10 == "" ? "-" : $10), $7, $8 }' | column -t -s $'\t' | tee "$run/table.txt"
exit $status
