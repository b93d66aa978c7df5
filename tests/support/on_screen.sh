#!/bin/sh
# Runs a command on a private virtual X screen of the given size (e.g.
# 1920x1080), whose work area leaves out a 32-pixel panel at the top, as a
# desktop's panel does. The screen is stopped afterwards. -noreset keeps the
# work area: a server that resets when its last client leaves forgets it.
#   on_screen.sh <width>x<height> <command> [args...]
size=$1
shift
width=${size%x*}
height=${size#*x}
dir=$(mktemp -d "${TMPDIR:-/tmp}/screen.XXXXXX") || exit 1
# A display number drawn from a wide range, not the lowest free one that
# -displayfd alone would take: a server of a test running beside this one may
# be giving that up, and its shutdown removes the new server's socket. Given a
# number, -displayfd still reports it once the server listens.
attempt=0
while [ $attempt -lt 10 ] && [ ! -s "$dir/display" ]; do
  attempt=$((attempt + 1))
  number=$(( $(od -An -N2 -tu2 /dev/urandom) % 30000 + 200 ))
  [ -e "/tmp/.X$number-lock" ] && continue
  Xvfb ":$number" -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dir/display" >/dev/null 2>&1 &
  server=$!
  i=0
  while [ ! -s "$dir/display" ] && [ $i -lt 100 ] && kill -0 "$server" 2>/dev/null; do
    sleep 0.1
    i=$((i + 1))
  done
  [ -s "$dir/display" ] || kill "$server" 2>/dev/null
done
if [ ! -s "$dir/display" ]; then
  echo "on_screen.sh: Xvfb did not start" >&2
  rm -rf "$dir"
  exit 1
fi
DISPLAY=:$(head -n1 "$dir/display")
export DISPLAY
xprop -root -format _NET_WORKAREA 32c -set _NET_WORKAREA "0, 32, $width, $((height - 32))"
QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit $rc
