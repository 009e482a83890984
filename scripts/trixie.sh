#!/usr/bin/env bash
# The README's test command on a fresh Debian 13 (trixie): makes a minbase
# root with debootstrap from the Debian archive this machine's apt uses,
# copies the source tree in (the files git knows, without build folders)
# and runs `./scripts/setup.sh test` there as root, in a chroot with /proc,
# /sys and /dev of the host. Run as root.
#   scripts/trixie.sh [setup.sh mode]     default: test
# Environment:
#   MELVANTA_TRIXIE_ROOT    a root to make and keep for the next run (made
#                           once, its packages kept; the tree is copied anew);
#                           default: a new one in a temporary folder, removed
#                           at the end
#   MELVANTA_TRIXIE_MIRROR  the archive (default: the one apt uses here)
#   MELVANTA_WERROR         passed on to setup.sh
set -euo pipefail

mode=${1:-test}
src=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "trixie.sh: run as root (debootstrap and chroot)" >&2; exit 1; }

# The archive this machine's apt takes a suite of its own release from
# (SUITE: "" for the release itself, "-security"): the first source whose
# release file says it is Debian's (LABEL: Debian, Debian-Security).
source_of() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  apt-cache policy 2>/dev/null | awk -v suite="$codename$1/main" -v label="l=$2," '
    $1 ~ /^[0-9]+$/ && $2 ~ /^(https?|file):/ { url = $2; dist = $3; next }
    /release / && /o=Debian,/ && index($0, label) && dist == suite { print url; exit }'
}

mirror() {
  [ -n "${MELVANTA_TRIXIE_MIRROR:-}" ] && { echo "$MELVANTA_TRIXIE_MIRROR"; return; }
  source_of "" Debian | grep . || echo http://deb.debian.org/debian
}

# None where the machine takes no security updates.
security_mirror() {
  [ -n "${MELVANTA_TRIXIE_SECURITY:-}" ] && { echo "$MELVANTA_TRIXIE_SECURITY"; return; }
  source_of -security Debian-Security
}

keep=no
if [ -n "${MELVANTA_TRIXIE_ROOT:-}" ]; then
  root=$MELVANTA_TRIXIE_ROOT
  keep=yes
else
  root=$(mktemp -d "${TMPDIR:-/var/tmp}/melvanta-trixie-XXXXXX")
  # mktemp leaves it to root alone; a system's / is open to every user, and
  # the tests run the command line as an unprivileged one.
  chmod 755 "$root"
fi

mounted=()
cleanup() {
  local status=$? i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  # Never remove a root with the host's /dev or /proc still inside it.
  if [ "$keep" = no ] && [ -d "$root" ]; then
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
      echo "trixie.sh: $root still has mounts, left in place" >&2
    else
      rm -rf "$root"
    fi
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap

start=$SECONDS
if [ ! -f "$root/.melvanta-root" ]; then
  archive=$(mirror)
  echo "== debootstrap --variant=minbase trixie $root $archive"
  debootstrap --variant=minbase trixie "$root" "$archive" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 30 "$root.debootstrap.log" >&2; rm -f "$root.debootstrap.log"; exit 1; }
  rm -f "$root.debootstrap.log"
  # The release's updates, as on an installed system.
  echo "deb $archive trixie-updates main" >>"$root/etc/apt/sources.list"
  security=$(security_mirror)
  [ -z "$security" ] || echo "deb $security trixie-security main" >>"$root/etc/apt/sources.list"
  # No service starts inside the root.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  touch "$root/.melvanta-root"
  echo "== root made in $((SECONDS - start)) s"
fi

bind() { # source target [mount options...]
  local target=$root$2
  mkdir -p "$target"
  mount "${@:3}" "$1" "$target"
  mounted+=("$target")
  # Nothing mounted inside the root may reach the host's own /dev.
  mount --make-private "$target"
}
bind proc /proc -t proc
bind sysfs /sys -t sysfs
bind /dev /dev --bind
bind devpts /dev/pts -t devpts -o newinstance,ptmxmode=0666
bind tmpfs /dev/shm -t tmpfs -o mode=1777
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# The authorities this machine trusts beyond Debian's own (a network's
# proxy, say), so that downloads in the root (npm's) are checked as they
# are here; ca-certificates takes them in when it is installed or updated.
if [ -d /usr/local/share/ca-certificates ]; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
  [ -x "$root/usr/sbin/update-ca-certificates" ] && chroot "$root" update-ca-certificates >/dev/null 2>&1 || true
fi

# A clean copy: what git knows of the tree (committed or not), else all
# but the build folders.
rm -rf "$root/melvanta"
mkdir -p "$root/melvanta"
if git -C "$src" rev-parse --show-toplevel >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$root/melvanta"
else
  tar -C "$src" --exclude='./build*' -cf - . | tar -xf - -C "$root/melvanta"
fi

test_start=$SECONDS
echo "== ./scripts/setup.sh $mode in Debian $(cat "$root/etc/debian_version")"
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 TERM="${TERM:-dumb}" NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt MELVANTA_WERROR="${MELVANTA_WERROR:-OFF}" CI="${CI:-}" \
  /bin/bash -c 'cd /melvanta && ./scripts/setup.sh "$1"' trixie "$mode"
echo "== Debian 13: setup.sh $mode passed in $((SECONDS - test_start)) s ($((SECONDS - start)) s in all)"
