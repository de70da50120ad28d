#!/bin/bash
# Builds (once) the emulated guest that runs the 32-bit release: an x86-64
# Debian of the given suite with i386 multiarch and that suite's 32-bit
# Wine, plus a 32-bit Wine prefix made by a first boot. Cached outside the
# clone, keyed on this recipe and the suite.
#   image.sh [suite]    prints the folder of the ready image
#                       (bookworm: Wine 8, the default; trixie: Wine 10)
# Environment: SCOPE_GUEST_CACHE (default /var/cache/scopetools-guest)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib.sh"
source "$here/qemu.sh"
source "$here/rootfs.sh"
suite=${1:-bookworm}
case $suite in
  bookworm|trixie) ;;
  *) echo "image.sh: unknown suite '$suite' (bookworm or trixie)" >&2; exit 2 ;;
esac
need_packages debootstrap qemu-system-x86 qemu-utils e2fsprogs >&2

cache_root=${SCOPE_GUEST_CACHE:-/var/cache/scopetools-guest}
key=$( (cat "$here/image.sh" "$here/rootfs.sh" "$here/guest-init" "$here/guest-warm"; echo "$suite") \
  | sha256sum | cut -c1-16)
dir="$cache_root/guest-$suite-$key"
mkdir -p "$cache_root"
# One build at a time per suite; the two suites may be built side by side.
exec 9>"$cache_root/lock-$suite"
flock 9
if [ -f "$dir/ready" ]; then echo "$dir"; exit 0; fi

rm -rf "$dir"
mkdir -p "$dir"
rootfs="$dir/rootfs"
cleanup() {
  for m in dev/pts dev proc; do mountpoint -q "$rootfs/$m" 2>/dev/null && umount -l "$rootfs/$m"; done
  rm -rf "$rootfs"
}
trap cleanup EXIT

mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '/^deb / {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

echo "guest: debootstrap $suite from $mirror (a few minutes)" >&2
start=$SECONDS
debootstrap --arch=amd64 --variant=minbase \
  --include=linux-image-amd64,initramfs-tools,kmod,procps,xvfb,xauth,e2fsprogs \
  "$suite" "$rootfs" "$mirror" >"$dir/debootstrap.log" 2>&1 \
  || { tail -20 "$dir/debootstrap.log" >&2; exit 1; }

# The i386 libraries that wine32 needs carry "t64" names on trixie; apt
# resolves them from wine32's dependencies on either suite.
echo "guest: installing 32-bit Wine" >&2
mount -t proc proc "$rootfs/proc"
mount --bind /dev "$rootfs/dev"
mount --bind /dev/pts "$rootfs/dev/pts"
chroot "$rootfs" /bin/sh -c '
  set -e
  dpkg --add-architecture i386
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    wine wine32:i386 wine64 libgl1:i386 libgl1-mesa-dri:i386 >/dev/null 2>&1
  apt-get clean
' >"$dir/wine-install.log" 2>&1 || { tail -20 "$dir/wine-install.log" >&2; exit 1; }
umount -l "$rootfs/dev/pts" "$rootfs/dev" "$rootfs/proc"
# The 32-bit Wine loader and server that run_guest.sh uses, looked up in
# the guest's own root: their links (through /etc/alternatives) are
# absolute paths that mean the guest's files, not the host's.
for f in usr/lib/wine/wine usr/lib/wine/wineserver32 usr/bin/wine usr/bin/wineserver; do
  rootfs_has "$rootfs" "/$f" || { echo "guest: /$f is missing from the $suite install" >&2; exit 1; }
done

install -m 755 "$here/guest-init" "$rootfs/sbin/scope-init"
install -m 755 "$here/guest-warm" "$rootfs/sbin/scope-warm"
cp "$(ls "$rootfs"/boot/vmlinuz-* | head -1)" "$dir/vmlinuz"
cp "$(ls "$rootfs"/boot/initrd.img-* | head -1)" "$dir/initrd.img"
rm -rf "$rootfs"/var/cache/apt/archives/*.deb "$rootfs"/var/lib/apt/lists/*

echo "guest: making the disk image" >&2
truncate -s 5G "$dir/root.img"
mkfs.ext4 -q -F -d "$rootfs" "$dir/root.img"
rm -rf "$rootfs"

guest_pick_accel "$dir/vmlinuz"
echo "guest: first boot ($guest_accel_name), creating the 32-bit Wine prefix" >&2
timeout 900 qemu-system-x86_64 "${guest_accel[@]}" -smp 2 -m 3072 \
  -kernel "$dir/vmlinuz" -initrd "$dir/initrd.img" \
  -append "console=ttyS0 root=/dev/vda rw init=/sbin/scope-warm panic=-1 quiet" \
  -drive file="$dir/root.img",format=raw,if=virtio,cache=unsafe \
  -nographic -no-reboot -nic none -monitor none -serial stdio >"$dir/warm-boot.log" 2>&1 || true
if ! debugfs -R "cat /var/lib/scope-warm-ok" "$dir/root.img" 2>/dev/null | grep -q ok; then
  echo "guest: the first boot did not create the Wine prefix" >&2
  tail -30 "$dir/warm-boot.log" >&2
  exit 1
fi
echo "guest: $suite ready in $((SECONDS - start)) s ($guest_accel_name)" >&2
touch "$dir/ready"
# Older images of this suite (other recipes) are no longer used; so are
# images named before the suite was part of the name. The other suite's
# image stays.
for old in "$cache_root"/guest-*; do
  [ "$old" = "$dir" ] && continue
  case ${old##*/} in
    guest-"$suite"-*|guest-????????????????) rm -rf "$old" ;;
  esac
done
echo "$dir"
