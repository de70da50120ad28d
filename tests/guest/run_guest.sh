#!/bin/bash
# Runs the 32-bit acceptance kit against the 32-bit release inside the
# emulated x86-64 guest with 32-bit Wine (the host cannot execute 32-bit
# code): the release zip and its kit from dist/ are unpacked here onto the
# guest's work disk, byte for byte what a user downloads, and run there by
# run_kit.sh. The guest's output is printed here; pass or fail comes from
# the status file the guest writes onto the work disk.
#   run_guest.sh <dist folder> [suite]
# suite: the guest's Debian, bookworm (Wine 8, the default) or trixie
# (Wine 10); see image.sh.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/qemu.sh"
dist=$(realpath "$1")
suite=${2:-bookworm}
version=$(python3 "$here/../../tools/version.py" name)
name=scopetools-$version-win32

image=$("$here/image.sh" "$suite") || { echo "FAIL: the $suite guest image could not be built"; exit 1; }
guest_pick_accel "$image/vmlinuz"
work=$(mktemp -d /tmp/scope-guest.XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

disk="$work/disk"
mkdir -p "$disk/kit"
python3 - "$disk/kit" "$dist/$name.zip" "$dist/$name-selftest.zip" <<'PY' || exit 1
import sys, zipfile
for z in sys.argv[2:]:
    zipfile.ZipFile(z).extractall(sys.argv[1])
PY
cp "$here/../e2e/run_kit.sh" "$here/../e2e/wine_session.sh" "$disk/"
cat > "$disk/run.sh" <<EOS
export WINE=/usr/bin/wine WINESERVER=/usr/bin/wineserver WINEARCH=win32
export SCOPE_WINEPREFIX=/root/.wine-scope E2E_TIME_SCALE=6
bash /work/run_kit.sh /work/kit/$name
echo \$? > /work/status
EOS
# A scenario filter given here holds inside the guest too.
[ -n "${E2E_FILTER:-}" ] && sed -i "1i export E2E_FILTER=$(printf %q "$E2E_FILTER")" "$disk/run.sh"
truncate -s 256M "$work/work.img"
mkfs.ext4 -q -F -d "$disk" "$work/work.img"

start=$SECONDS
timeout "${SCOPE_GUEST_TIMEOUT:-2400}" qemu-system-x86_64 "${guest_accel[@]}" \
  -smp 2 -m 3072 -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
  -append "console=ttyS0 root=/dev/vda rw init=/sbin/scope-init panic=-1 quiet" \
  -drive file="$image/root.img",format=raw,if=virtio,snapshot=on \
  -drive file="$work/work.img",format=raw,if=virtio,cache=unsafe \
  -nographic -no-reboot -nic none -monitor none -serial stdio >"$work/console.log" 2>&1
qemu_rc=$?
echo "$suite guest ran $((SECONDS - start)) s ($guest_accel_name, qemu exit code $qemu_rc)"

output=$(debugfs -R "cat /output.txt" "$work/work.img" 2>/dev/null)
result=$(debugfs -R "cat /result" "$work/work.img" 2>/dev/null | tr -d '[:space:]')
if [ -n "$output" ]; then
  echo "$output"
else
  echo "--- no output from the guest; its console:"
  tail -40 "$work/console.log"
fi
if [ "$result" = 0 ]; then
  echo "guest: the 32-bit kit passed in the $suite guest"
  exit 0
fi
echo "FAIL: $suite guest result '${result:-none}'"
exit 1
