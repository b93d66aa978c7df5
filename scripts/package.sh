#!/usr/bin/env bash
# Builds the Debian package: a release build in build-package/, then CPack's
# .deb (run-time dependencies found by dpkg-shlibdeps), checked by lintian.
#   scripts/package.sh      -> build-package/tavella_<version>_<arch>.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" --package

build=$root/build-package
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTAVELLA_BUILD_TESTS=OFF -DTAVELLA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/tavella_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tavella_*.deb)

# Errors fail the build; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "$deb"
