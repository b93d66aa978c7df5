#!/usr/bin/env bash
# The test command: sets up the machine, builds and runs the whole suite.
#   scripts/test.sh                       normal build in build/
#   TAVELLA_SANITIZE=address scripts/test.sh   address + undefined sanitizers (build-address/)
#   TAVELLA_SANITIZE=thread  scripts/test.sh   thread sanitizer (build-thread/)
# Extra arguments go to ctest, e.g. scripts/test.sh -R media_
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
# Layout first: it takes seconds and names every file that .clang-format disagrees with.
bash "$root/scripts/check-format.sh"

sanitize=${TAVELLA_SANITIZE:-}
build=$root/build${sanitize:+-$sanitize}
jobs=$(nproc)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELLA_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
