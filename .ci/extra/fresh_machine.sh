#!/usr/bin/env bash
# The README's two commands on a fresh machine: a minimal Debian 12 root
# (debootstrap --variant=minbase) with only the packages such a machine has
# (git, cmake, ninja-build, g++, googletest - its sources only - tmux, python3,
# clang) and a clone of this repository. demo/run.sh must build the program
# and make the update (two Enters, sent through a tmux pane), then
# scripts/test.sh must install what the tests lack and pass, with nothing
# done by hand. Needs root (debootstrap, chroot, bind mounts).
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)
began=$(date +%s)
say() { echo "[fresh machine $(($(date +%s) - began))s] $*"; }

[ "$(id -u)" -eq 0 ] || { echo "fresh_machine.sh needs root (debootstrap, chroot)" >&2; exit 1; }
for p in debootstrap git; do
  command -v "$p" >/dev/null || { echo "fresh_machine.sh needs $p" >&2; exit 1; }
done

# The Debian mirror this machine's apt uses.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  sed -n -e 's/^URIs:[[:space:]]*\(http[^ ]*\/debian\)\/*$/\1/p' \
    -e 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\(http[^ ]*\/debian\)\/*[[:space:]]\+bookworm[[:space:]].*/\2/p' |
  head -1 || true)
mirror=${mirror:-http://deb.debian.org/debian}

root=$(mktemp -d /tmp/koviltra-fresh.XXXXXX)
chmod 755 "$root"   # the root directory of the new system
mounts=()
cleanup() {
  chroot "$root" tmux -L fresh kill-server >/dev/null 2>&1 || true
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[$i]}" 2>/dev/null || umount -l "${mounts[$i]}" 2>/dev/null || true
  done
  # Never remove anything through a mount that is still there.
  if grep -q " $root/" /proc/mounts; then
    echo "fresh_machine.sh: $root still has mounts; left in place" >&2
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT

say "debootstrap --variant=minbase bookworm ($mirror)"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
  tail -20 "$root.debootstrap.log"
  exit 1
}
rm -f "$root.debootstrap.log"
cp /etc/resolv.conf "$root/etc/resolv.conf"
for m in proc dev dev/pts; do
  mount --bind "/$m" "$root/$m"
  mounts+=("$root/$m")
done

in_root() { chroot "$root" env -i HOME=/root TERM=xterm-256color LANG=C.UTF-8 \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

say "packages of a fresh machine"
in_root apt-get update -q >/dev/null
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  git cmake ninja-build g++ googletest tmux python3 clang >/dev/null
for p in libgtest-dev python3-dbf; do
  if in_root dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    echo "fresh_machine.sh: $p is already in the root; it should not be" >&2
    exit 1
  fi
done

git clone -q "$src" "$root/home/koviltra"
say "clone of $(git -C "$root/home/koviltra" rev-parse --short HEAD)"

# --- demo/run.sh, in a terminal, answered with two Enters -------------------
say "demo/run.sh"
in_root tmux -L fresh new-session -d -x 80 -y 40 \
  "cd /home/koviltra && demo/run.sh 2>/tmp/demo.err; echo \$? > /tmp/demo.rc; exec sleep 3600"
pane() { in_root tmux -L fresh capture-pane -p -t fresh: 2>/dev/null || in_root tmux -L fresh capture-pane -p; }
waited=0
prompts() { pane | grep -c 'Confirma <ENTER>. Cancela <ALT+C>.' || true; }
until [ "$(prompts)" -ge 1 ] || [ -e "$root/tmp/demo.rc" ] || [ $waited -ge 900 ]; do
  sleep 1; waited=$((waited + 1))
done
in_root tmux -L fresh send-keys Enter
waited=0
until [ "$(prompts)" -ge 2 ] || [ -e "$root/tmp/demo.rc" ] || [ $waited -ge 30 ]; do
  sleep 0.5; waited=$((waited + 1))
done
in_root tmux -L fresh send-keys Enter
waited=0
until [ -e "$root/tmp/demo.rc" ] || [ $waited -ge 60 ]; do
  sleep 0.5; waited=$((waited + 1))
done
screen=$(pane)
rc=$(cat "$root/tmp/demo.rc" 2>/dev/null || echo none)
if [ "$rc" != 0 ] || ! grep -qF 'koviltra ended with exit code 0' <<<"$screen" ||
  ! grep -qF 'SS_DPCNES of record 1 after:  "06.03"' <<<"$screen"; then
  echo "$screen"
  cat "$root/tmp/demo.err"
  echo "fresh_machine.sh: demo/run.sh ended with $rc without the update" >&2
  exit 1
fi
in_root tmux -L fresh kill-server
say "demo/run.sh made the update"

# --- scripts/test.sh -----------------------------------------------------------
say "scripts/test.sh"
in_root bash -c 'cd /home/koviltra && scripts/test.sh' </dev/null
say "scripts/test.sh passed"
