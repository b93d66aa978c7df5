#!/usr/bin/env bash
# The sanitizer runs: the engine and every reader of outside input under the
# address and undefined-behaviour sanitizers, and the engine's threaded tests
# under the thread sanitizer. Any finding fails the run.
#   scripts/sanitize.sh [address|thread]     (both when not given)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
jobs=$(nproc)
supp=$root/tests/sanitizers

# Tests per sanitizer, as ctest name patterns (the end-to-end tests of the
# whole program stay out: they add a full sanitizer build of the window for
# little that the engine tests do not cover). The thread sanitizer slows
# decoding tenfold, so it runs the tests built to exercise the threads: the
# reader, decoders, callback and GUI side on one source, and the real audio
# stream with its callback.
address_tests='^(media|playback|app|settings|instance|bookmarks|remote|fuzz)_|^reliability_hostile_media$|^widgets_timeline$'
# The attached sound's sync is timed through the real-time sound server, which
# a sanitizer's slowdown starves (its sequence decodes images at a tenth of
# the speed); its reading and decoding run under the address sanitizer in
# media_soundfile.
address_exclude='_e2e$|^playback_attachedsound$'
thread_tests='^(media_stress|playback_playbacksound|playback_audioslice|playback_displayimage|playback_sequences)$'

run() {
  local kind=$1 pattern=$2 exclude=${3:-^$}
  local build=$root/build-$kind
  # -O1 -g1: the sanitizers' reports keep their lines, and the builds stay
  # quick enough for CI on two cores.
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELLA_SANITIZE="$kind" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DTAVELLA_BUILD_BENCH=OFF >/dev/null
  # Build only what these tests need: each test's target has the test's name.
  # (fixtures_generate, which ctest runs first, is a script, not a target.)
  local targets
  targets=$(ctest --test-dir "$build" -N -R "$pattern" -E "$exclude" |
    sed -n 's/^ *Test *#[0-9]*: \([^ ]*\)$/\1/p' | grep -v '^fixtures_generate$' || true)
  # shellcheck disable=SC2086
  cmake --build "$build" -j "$jobs" --target $targets
  echo "== $kind sanitizer: $(echo $targets | wc -w) tests"
  (cd "$build" && ctest --output-on-failure -j "$jobs" -R "$pattern" -E "$exclude")
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
# The fuzzers and the hostile-media test run a shorter time under the sanitizers.
export TAVELLA_FUZZ_SECONDS=${TAVELLA_FUZZ_SECONDS:-2}

case "${1:-both}" in
  address) run address "$address_tests" "$address_exclude" ;;
  thread) run thread "$thread_tests" ;;
  both) run address "$address_tests" "$address_exclude"; run thread "$thread_tests" ;;
  *) echo "usage: scripts/sanitize.sh [address|thread]" >&2; exit 2 ;;
esac
