#!/usr/bin/env bash
# The benchmark command: sets up (with the reference players), builds a release,
# generates the large clips once and runs every benchmark, printing each figure
# beside its reference and their ratio. Figures are saved under build-bench/results.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" --bench

build=$root/build-bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)"
bash "$root/tests/fixtures/make_fixtures.sh" --bench "$build/fixtures"
mkdir -p "$build/results"
status=0
for b in "$build"/bench/bench_*; do
  [[ -x $b ]] || continue
  echo "== $(basename "$b")"
  "$b" "$build/fixtures" "$build/results" || status=1
done
exit $status
