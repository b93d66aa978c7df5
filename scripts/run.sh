#!/usr/bin/env bash
# The run command: sets up the machine, builds a release and starts the player.
#   scripts/run.sh [file [range-start [range-end]]]
# Without a file it opens a demo clip (frame-numbered picture with a tone each
# second) that it generates once into the build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

build=$root/build-release
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVELLA_BUILD_TESTS=OFF -DTAVELLA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tavella

if [[ $# -eq 0 ]]; then
  demo=$build/demo/demo.mp4
  if [[ ! -f $demo ]]; then
    mkdir -p "$build/demo"
    ffmpeg -hide_banner -loglevel error -nostdin -y \
      -f lavfi -i "testsrc2=s=1280x720:r=24:d=20" \
      -f lavfi -i "aevalsrc=0.4*sin(2*PI*880*t)*lt(mod(t\,1)\,0.15):s=48000:d=20" \
      -vf "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:text='%{eif\:n+1\:d}':x=(w-tw)/2:y=h*0.75:fontsize=h/8:fontcolor=white:box=1:boxcolor=black@0.6" \
      -c:v libx264 -pix_fmt yuv420p -g 48 -c:a aac -shortest "$demo"
  fi
  set -- "$demo"
fi
exec "$build/tavella" "$@"
