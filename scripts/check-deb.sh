#!/usr/bin/env bash
# The fresh-machine check of the Debian package, run by hand (as root; it takes
# a few minutes and needs Debian's mirror): makes a clean Debian 12 root with
# debootstrap, installs the .deb there with apt, runs the program, removes the
# package and checks that it left no file behind.
#   scripts/check-deb.sh [tavella_<version>_<arch>.deb]   (default: build-package/'s)
# TAVELLA_DEBIAN_MIRROR overrides the mirror; TAVELLA_DEBOOTSTRAP_TARBALL names
# a tarball of debootstrap --make-tarball to install the root from instead of
# downloading it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:-$(ls "$root"/build-package/tavella_*.deb 2>/dev/null | tail -n1)}
[[ -f $deb ]] || { echo "check-deb: no package; run scripts/package.sh first" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "check-deb: needs root (debootstrap, chroot)" >&2; exit 2; }
bash "$root/scripts/setup.sh" --package
mirror=${TAVELLA_DEBIAN_MIRROR:-http://deb.debian.org/debian}

work=$(mktemp -d /var/tmp/tavella-check-deb.XXXXXX)
target=$work/root
cleanup() {
  umount "$target/dev/pts" 2>/dev/null || true
  umount "$target/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
step() { echo "check-deb: $*" >&2; }

step "making a clean Debian 12 root in $target"
if [[ -n ${TAVELLA_DEBOOTSTRAP_TARBALL:-} ]]; then
  debootstrap --variant=minbase --unpack-tarball="$TAVELLA_DEBOOTSTRAP_TARBALL" bookworm "$target" "$mirror" >"$work/debootstrap.log"
else
  debootstrap --variant=minbase bookworm "$target" "$mirror" >"$work/debootstrap.log"
fi
mount -t proc proc "$target/proc"
mount --bind /dev/pts "$target/dev/pts"
in_root() { chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

cp "$deb" "$target/tmp/tavella.deb"
in_root apt-get update -q >/dev/null

# Every file on the root, but for apt's and dpkg's own records, caches and logs.
snapshot() {
  in_root find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log \) -prune \
    -o -print | LC_ALL=C sort
}

# The package's dependencies first, so that what the package's own install and
# removal leave can be told apart from what its dependencies bring; with them
# the desktop's database tools, as on a desktop machine, so that their refresh
# on install and removal is part of the check.
needs=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
desktop="desktop-file-utils, shared-mime-info, hicolor-icon-theme, gtk-update-icon-cache"
step "installing the dependencies: $needs${recommends:+, $recommends}, $desktop"
in_root apt-get satisfy -y -q "$needs${recommends:+, $recommends}, $desktop" >/dev/null
snapshot >"$work/before"

step "installing $(basename "$deb") with apt"
in_root apt-get install -y -q /tmp/tavella.deb >/dev/null
version=$(in_root tavella --version)
expected="tavella $(dpkg-deb -f "$deb" Version)"
[[ $version == "$expected" ]] || { echo "check-deb: FAIL: --version says '$version', not '$expected'" >&2; exit 1; }
step "tavella --version: $version"
in_root tavella --help | grep -q '^Usage: tavella' || { echo "check-deb: FAIL: no usage from --help" >&2; exit 1; }
# The databases know the new entry, bookmark type and icon.
grep -q 'application/x-tavella-bookmarks=.*com.quellmark.Tavella.desktop' "$target/usr/share/applications/mimeinfo.cache" \
  && [[ -f $target/usr/share/mime/application/x-tavella-bookmarks.xml ]] \
  && grep -aq 'com.quellmark.Tavella' "$target/usr/share/icons/hicolor/icon-theme.cache" \
  || { echo "check-deb: FAIL: the desktop, MIME or icon database was not refreshed" >&2; exit 1; }
step "desktop, MIME and icon databases refreshed"
# The window and its event loop on Qt's off-screen platform, with a clip when
# the build tree has the test clips, asked over its remote control (the
# package's own tavella --status) what it shows: every library and plug-in
# it loads is there. The settings give it a port of its own.
clip=${TAVELLA_CHECK_CLIP:-$root/build/fixtures/h264_24.mp4}
args=()
expected='status 0 0 0 stopped 1 0 0 ""'
path='""'
if [[ -f $clip ]]; then
  cp "$clip" "$target/tmp/clip.mp4"
  args=(/tmp/clip.mp4 5)
  expected='status 5 '
  path='"/tmp/clip.mp4"'
fi
port=$((20000 + RANDOM % 40000))
mkdir -p "$target/tmp/home/.quellmark"
printf '[console]\ndisplayConsoleOnType=0\n[playback]\nautoplay=false\n[preferences]\ntcpPort=%s\n' "$port" \
  >"$target/tmp/home/.quellmark/tavella.ini"
in_root env HOME=/tmp/home QT_QPA_PLATFORM=offscreen tavella "${args[@]}" >"$work/offscreen.log" 2>&1 &
player=$!
status=
for _ in $(seq 100); do
  status=$(in_root env HOME=/tmp/home tavella --status 2>/dev/null || true)
  [[ $status == "$expected"* && $status == *"$path" ]] && break
  sleep 0.2
done
kill "$player" 2>/dev/null || true
wait "$player" 2>/dev/null || true
if [[ $status != "$expected"* || $status != *"$path" ]]; then
  echo "check-deb: FAIL: the offscreen start answered '$status', not '$expected...':" >&2
  cat "$work/offscreen.log" >&2
  exit 1
fi
step "offscreen start${args:+ with $(basename "$clip")}: $status"
in_root dpkg -L tavella | LC_ALL=C sort >"$work/files"

step "removing it with apt-get remove"
in_root apt-get remove -y -q tavella >/dev/null
snapshot >"$work/after"
status=$(in_root dpkg-query -W -f='${db:Status-Abbrev}' tavella 2>/dev/null || true)
left=$(LC_ALL=C comm -13 "$work/before" "$work/after")
gone=$(LC_ALL=C comm -23 "$work/before" "$work/after")
records=$(ls "$target"/var/lib/dpkg/info/tavella.* 2>/dev/null || true)
if [[ -n $left || -n $gone || -n $records ]]; then
  echo "check-deb: FAIL: the removal left files behind or took others:" >&2
  [[ -n $left ]] && echo "left: $left" >&2
  [[ -n $gone ]] && echo "taken: $gone" >&2
  [[ -n $records ]] && echo "dpkg records: $records" >&2
  exit 1
fi
step "removed: none of its $(wc -l <"$work/files") paths is left, nothing else changed (dpkg status '${status:-none}')"
echo "check-deb: PASS"
