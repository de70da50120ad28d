# Shared by the scripts: install what the project needs, once.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

need_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  # Scripts run side by side (the guest images build while the host layers
  # run): one apt at a time, and apt itself waits for a lock held by others.
  (
    flock 8
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq || exit 1
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
      --no-install-recommends "${missing[@]}" >/dev/null || exit 1
  ) 8>/tmp/scopetools-apt.lock || return 1
}

# Build tools, the native test libraries, Wine and the virtual display.
BASE_PACKAGES=(cmake make g++ clang llvm-14 libclang-rt-14-dev googletest libgtest-dev libgmock-dev
  libbenchmark-dev
  python3 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
  binutils-mingw-w64-i686 wine64 xvfb xauth x11-apps imagemagick)
