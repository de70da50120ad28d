# Sourced by the scripts that run Windows programs under Wine (end-to-end
# tests, on the host and in the guest; demo; benchmarks): a virtual X
# display and a Wine prefix for one run, and their cleanup.
#   WINE        the Wine loader (default /usr/lib/wine/wine64)
#   WINESERVER  the matching wineserver (default /usr/lib/wine/wineserver)
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winedbg.exe="
wine_xvfb_pid=""

# wine_session_start PREFIX [keep-display]
# Uses PREFIX, creating it when it holds no prefix yet. Starts Xvfb on a
# free display number unless keep-display is given and DISPLAY is set.
wine_session_start() {
  export WINEPREFIX=$1
  if [ -z "${2:-}" ] || [ -z "${DISPLAY:-}" ]; then
    # Other sessions (kits of other trees, demos) may pick a number in the
    # same instant; the display is ours only when our Xvfb holds its lock
    # file, else the next free number is tried. Two sessions on one display
    # would share its clipboard.
    local n=70 attempt
    for attempt in $(seq 20); do
      while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      wine_xvfb_pid=$!
      for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$wine_xvfb_pid" 2>/dev/null || break
        sleep 0.1
      done
      if kill -0 "$wine_xvfb_pid" 2>/dev/null &&
         [ "$(tr -d ' \n' < "/tmp/.X$n-lock" 2>/dev/null)" = "$wine_xvfb_pid" ]; then
        break
      fi
      kill "$wine_xvfb_pid" 2>/dev/null || true
      wait "$wine_xvfb_pid" 2>/dev/null || true
      wine_xvfb_pid=""
      n=$((n + 1))
    done
    export DISPLAY=":$n"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE" wineboot -u >/dev/null 2>&1
    # Without a window manager, closing a managed window waits ~2 s.
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    "$WINESERVER" -w
  fi
}

# Never fails, whatever has already gone: it runs from EXIT traps of
# scripts under set -e (wineserver -k exits 1 when the server has left by
# itself, and wait reports how the killed Xvfb ended).
wine_session_stop() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  timeout 15 "$WINESERVER" -w >/dev/null 2>&1 || true  # until the server has left
  if [ -n "$wine_xvfb_pid" ]; then
    kill "$wine_xvfb_pid" 2>/dev/null || true
    wait "$wine_xvfb_pid" 2>/dev/null || true
    wine_xvfb_pid=""
  fi
  return 0
}

# A Unix path as Wine's Z: drive path.
winpath() { echo "Z:$(realpath "$1" | sed 's|/|\\|g')"; }
