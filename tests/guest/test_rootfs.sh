#!/bin/bash
# The guest image's "is it installed" check looks inside the guest's root,
# not the host's: a link to an absolute path that only the host has must
# count as missing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/rootfs.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/usr/bin" "$root/usr/lib/wine" "$root/etc/alternatives"
: > "$root/usr/lib/wine/wine"
ln -s /etc/alternatives/wine "$root/usr/bin/wine"              # absolute, two hops
ln -s /usr/lib/wine/wine "$root/etc/alternatives/wine"
ln -s ../lib/wine/wine "$root/usr/bin/wine-rel"                # relative
ln -s /bin/sh "$root/usr/bin/hostonly"                         # only the host has it
ln -s /etc/alternatives/gone "$root/usr/bin/dangling"
ln -s loop1 "$root/usr/bin/loop2"; ln -s loop2 "$root/usr/bin/loop1"
fail=0
check() {  # expected path
  if rootfs_has "$root" "$2"; then got=yes; else got=no; fi
  if [ "$got" != "$1" ]; then echo "FAIL: $2: expected $1, got $got"; fail=1; fi
}
check yes /usr/bin/wine
check yes /usr/bin/wine-rel
check yes usr/lib/wine/wine
check no /usr/bin/hostonly
check no /usr/bin/dangling
check no /usr/bin/loop1
check no /usr/bin/absent
[ "$(rootfs_resolve "$root" /usr/bin/wine)" = "$root/usr/lib/wine/wine" ] \
  || { echo "FAIL: /usr/bin/wine resolves to $(rootfs_resolve "$root" /usr/bin/wine)"; fail=1; }
[ $fail = 0 ] && echo "rootfs checks passed"
exit $fail
