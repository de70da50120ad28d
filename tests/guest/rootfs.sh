# Sourced by image.sh (and its test): questions about a guest's root file
# system asked from the host. A link inside the guest is resolved against
# the guest's root, never the host's: an absolute target such as
# /etc/alternatives/wine means <root>/etc/alternatives/wine.
#   rootfs_resolve ROOT PATH   prints PATH with every link resolved inside
#                              ROOT (a path under ROOT); fails on a loop
#   rootfs_has ROOT PATH       true when PATH exists inside ROOT
rootfs_resolve() {
  local root=${1%/} rest=$2 done_="" part target hops=0
  rest=${rest#/}
  while [ -n "$rest" ]; do
    part=${rest%%/*}
    if [ "$part" = "$rest" ]; then rest=""; else rest=${rest#*/}; fi
    case $part in
      ""|.) continue ;;
      ..) done_=${done_%/*}; continue ;;
    esac
    if [ -L "$root$done_/$part" ]; then
      hops=$((hops + 1))
      [ $hops -le 40 ] || return 1
      target=$(readlink "$root$done_/$part")
      case $target in
        /*) done_=""; rest=${target#/}${rest:+/$rest} ;;
        *) rest=$target${rest:+/$rest} ;;
      esac
    else
      done_="$done_/$part"
    fi
  done
  printf '%s\n' "$root$done_"
}

rootfs_has() {
  local p
  p=$(rootfs_resolve "$1" "$2") || return 1
  [ -e "$p" ]
}
