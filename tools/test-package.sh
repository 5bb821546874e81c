#!/usr/bin/env bash
# Installs the Debian package into a clean Debian 12 root that has none of the build's
# packages (debootstrap's minimal base in a scratch folder), as a user would with
# `apt install ./quillvane_*.deb`; starts the installed application there under an X
# server until its window shows; runs `quillvane-transcribe --version`; then purges the
# package and checks that none of its files is left. Needs root (chroot) and the network
# that apt uses.
#   tools/test-package.sh PACKAGE.deb
set -euo pipefail
cd "$(dirname "$0")/.."

package=$(realpath "$1")
scratch=$(mktemp -d -t quillvane-package.XXXXXX)
root="$scratch/root"
pids=()
mounts=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
step() { echo "== $* ($(date +%T))"; }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

# The network is outside our control: a download that fails is tried once more.
twice() { "$@" || { sleep 10; "$@"; }; }

step "a clean Debian 12 root"
fresh_root() { rm -rf "$root" && debootstrap --variant=minbase bookworm "$root" "${QUILLVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}"; }
twice fresh_root >"$scratch/debootstrap.log" 2>&1 || { tail -20 "$scratch/debootstrap.log" >&2; exit 1; }
mount --bind /proc "$root/proc" && mounts+=("$root/proc")
mount --bind /dev "$root/dev" && mounts+=("$root/dev")
cp /etc/resolv.conf "$root/etc/resolv.conf"
before=$(in_root dpkg-query -W -f '${Package}\n' | sort)

step "apt install ./$(basename "$package")"
cp "$package" "$root/tmp/"
twice in_root apt-get update -q >"$scratch/apt.log" 2>&1
twice in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$package")" >>"$scratch/apt.log" 2>&1 ||
  { tail -30 "$scratch/apt.log" >&2; exit 1; }
files=$(in_root dpkg-query -L quillvane)

step "the installed application starts and shows its window"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" && mounts+=("$root/tmp/.X11-unix")
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
display=":$(head -n 1 "$scratch/display")"
mkdir -m 0700 -p "$root/tmp/runtime"
chroot "$root" env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$display" XDG_RUNTIME_DIR=/tmp/runtime \
  quillvane >"$scratch/app.log" 2>&1 &
pids+=($!)
shown=""
for _ in $(seq 300); do
  if DISPLAY="$display" xdotool search --name '^Quillvane$' >/dev/null 2>&1; then shown=yes; break; fi
  sleep 0.1
done
if [ -z "$shown" ]; then
  echo "the installed application showed no window:" >&2
  cat "$scratch/app.log" >&2
  exit 1
fi
if grep -E "is not installed|module .* not found|Cannot load library" "$scratch/app.log" >&2; then
  echo "the installed application misses a part of itself" >&2
  exit 1
fi
kill "${pids[-1]}"

step "quillvane-transcribe --version"
in_root quillvane-transcribe --version

step "apt purge quillvane leaves none of its files"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q --autoremove quillvane >>"$scratch/apt.log" 2>&1
left=()
while IFS= read -r path; do
  if [ -e "$root$path" ] && [ ! -d "$root$path" ]; then left+=("$path"); fi
done <<<"$files"
if [ ${#left[@]} -gt 0 ]; then
  echo "left behind after purge: ${left[*]}" >&2
  exit 1
fi
after=$(in_root dpkg-query -W -f '${Package}\n' | sort)
if [ "$before" != "$after" ]; then
  echo "packages that stayed after purge --autoremove:" >&2
  comm -13 <(echo "$before") <(echo "$after") >&2
  exit 1
fi
echo "package: $(du -h "$package" | cut -f1) ($(basename "$package")); installed and removed cleanly"
