#!/usr/bin/env bash
# The Wine session of a test run of the Windows build: "start SESSION WINE64 WINESERVER"
# makes a fresh Wine prefix in SESSION/prefix, starts an Xvfb display for it
# (its number in SESSION/display) and keeps one wine server running until "stop
# SESSION WINESERVER", so that the test programs do not each start Wine anew.
# The prefix's X11 driver leaves the windows unmanaged (Managed=N), so no window
# manager is needed.
set -euo pipefail
command=$1 session=$2
export WINEPREFIX=$session/prefix WINEDEBUG=-all

stop() {
  WINESERVER=$1 "$1" -k 2>/dev/null || true
  if [ -f "$session/xvfb.pid" ]; then
    kill "$(cat "$session/xvfb.pid")" 2>/dev/null || true
    rm -f "$session/xvfb.pid"
  fi
  rm -f "$session/display"
}

# Runs Wine's reg with these arguments. Wine now and then fails to start a program
# in a prefix it has just made, with an internal error of its own
# (ERROR_INTERNAL_ERROR, "ShellExecuteEx failed: Internal error"): a few tries,
# each said, before that counts. No other failure is tried again.
reg() {
  local attempt
  for attempt in 1 2 3; do
    "$wine64" reg "$@" >"$session/reg.log" 2>&1 && return
    cat "$session/reg.log" >&2
    if [ $attempt = 3 ] || ! grep -q 'Internal error' "$session/reg.log"; then
      return 1
    fi
    echo "note: Wine could not start reg (an internal error of Wine's); starting it again" >&2
  done
}

case $command in
  start)
    wine64=$3 wineserver=$4
    stop "$wineserver"
    rm -rf "$session"
    mkdir -p "$session"
    # Xvfb writes its display number once it accepts connections.
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$session/display.new" \
      >"$session/xvfb.log" 2>&1 </dev/null &
    echo $! > "$session/xvfb.pid"
    for _ in $(seq 100); do
      [ -s "$session/display.new" ] && break
      sleep 0.1
    done
    [ -s "$session/display.new" ] || { echo "Xvfb did not start" >&2; exit 1; }
    mv "$session/display.new" "$session/display"
    export DISPLAY=:$(cat "$session/display")
    # A persistent server keeps the prefix's services running between programs;
    # left behind by a test run that was killed, it ends a minute after its last one.
    mkdir -p "$WINEPREFIX"
    setsid "$wineserver" -p60 >/dev/null 2>&1 </dev/null
    "$wine64" wineboot -i >"$session/wineboot.log" 2>&1
    # The prefix's X11 driver leaves the windows unmanaged. A program that crashes
    # ends at once, after Wine's line about the fault on standard error: winedbg,
    # the automatic debugger Wine starts otherwise (with the AeDebug key or
    # without it), waits here for good and holds the test's pipes; the debugger
    # named instead does not exist.
    reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
    reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ \
      /d 'no-debugger.exe %ld %ld' /f
    echo "Wine prefix $WINEPREFIX ready on display $DISPLAY"
    ;;
  stop)
    stop "$3"
    ;;
  *)
    echo "usage: $0 start SESSION WINE64 WINESERVER | stop SESSION WINESERVER" >&2
    exit 2
    ;;
esac
