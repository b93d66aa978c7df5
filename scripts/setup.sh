#!/usr/bin/env bash
# Installs every build, run and test dependency of Tavella from Debian 12 packages.
# Idempotent: returns at once when everything is present.
#   scripts/setup.sh          build, run and test dependencies
#   scripts/setup.sh --bench  also the benchmark references (mpv)
#   scripts/setup.sh --package  also the Debian packaging tools (scripts/package.sh, check-deb.sh)
set -euo pipefail

packages=(
  # build
  cmake make ninja-build g++ pkg-config git ca-certificates clang-format-14
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  portaudio19-dev liburing-dev
  # run: the Qt platform plugin for X11 comes with qtbase5 (libqt5gui5)
  # tests: fixtures, a virtual display, a private sound server, window grabs
  ffmpeg fonts-dejavu-core xvfb xauth x11-utils xdotool imagemagick
  pulseaudio pulseaudio-utils libasound2-plugins
  # tests of the installed desktop files and manual page
  desktop-file-utils appstream shared-mime-info man-db
)
case "${1:-}" in
  --bench) packages+=(mpv time) ;;
  --package) packages+=(dpkg-dev file lintian debootstrap) ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}" >&2
if [[ $(id -u) -eq 0 ]]; then
  sudo=()
else
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
