# Sourced by image.sh and run_guest.sh: how QEMU runs the guest.
#   guest_pick_accel KERNEL   sets guest_accel (QEMU options) and
#                             guest_accel_name (kvm or tcg)
# KVM where /dev/kvm exists and really boots the guest's kernel, else TCG
# (emulation, several times slower). A /dev/kvm can take a machine and
# still fail on the kernel's first instructions (an emulation failure of
# a nested hypervisor), so the kernel itself is started once with KVM: it
# must get as far as looking for its root file system. SCOPE_GUEST_ACCEL=
# kvm or tcg skips the probe.
guest_kvm_boots() {
  local kernel=$1 log pid ok=1
  [ -r /dev/kvm ] && [ -w /dev/kvm ] || return 1
  log=$(mktemp /tmp/scope-kvm-probe.XXXXXX)
  qemu-system-x86_64 -accel kvm -cpu host -smp 1 -m 256 -kernel "$kernel" \
    -append "console=ttyS0 panic=-1" -nographic -no-reboot -nic none -monitor none \
    -serial stdio >"$log" 2>&1 </dev/null &
  pid=$!
  for _ in $(seq 150); do
    if grep -q -E 'VFS: Unable to mount root|Kernel panic' "$log"; then ok=0; break; fi
    grep -q -E 'KVM internal error|emulation failure|failed to initialize kvm' "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -f "$log"
  return $ok
}

guest_pick_accel() {
  case ${SCOPE_GUEST_ACCEL:-auto} in
    kvm|tcg) guest_accel_name=$SCOPE_GUEST_ACCEL ;;
    *) if guest_kvm_boots "$1"; then guest_accel_name=kvm; else guest_accel_name=tcg; fi ;;
  esac
  if [ "$guest_accel_name" = kvm ]; then
    guest_accel=(-accel kvm -cpu host)
  else
    guest_accel=(-accel tcg,thread=multi -cpu max,-smap)
  fi
}
