#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# Runs a Windows program under wine in the prefix PREFIX, made on first use; the cross
# build's CMAKE_CROSSCOMPILING_EMULATOR, so ctest and gtest_discover_tests go through it.
# - One wineserver per prefix, started persistent (it lingers ten minutes after its last
#   client): a test costs a process start, not a wine boot.
# - Each time that server starts, the serial ports wine found on the machine
#   (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM* become COM1, COM2, ...) are taken out of the
#   prefix again, links and SERIALCOMM values alike: no test can reach a real serial
#   device. Tests map the COM links they use themselves, and no others.
set -euo pipefail
prefix=$1
shift

export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}  # no Mono or Gecko installer
# No display unless the caller names one in VORLINK_WINE_DISPLAY (an Xvfb of its own, for
# the wizard's windows): a test never opens a window on the user's desktop.
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${VORLINK_WINE_DISPLAY:-}" ]; then export DISPLAY=$VORLINK_WINE_DISPLAY; fi
# wine reads the command line and the file names by the locale's charset: UTF-8, as the
# program's texts (in the C locale Cyrillic arguments would not survive the way in).
export LC_ALL=C.UTF-8

# 64-bit wine is all the x86-64 programs need (Debian's wine64, no i386 architecture).
wine=$(command -v wine64 || true)
[ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; } || true
[ -n "$wine" ] || wine=$(command -v wine || true)
server=$(command -v wineserver || true)
[ -n "$server" ] || { [ -x /usr/lib/wine/wineserver64 ] && server=/usr/lib/wine/wineserver64; } || true
if [ -z "$wine" ] || [ -z "$server" ]; then
  echo "wine-run: wine is not installed (VORLINK_WINDOWS_TESTS=1 scripts/deps)" >&2
  exit 127
fi
export WINELOADER=$wine WINESERVER=$server

mkdir -p "$prefix"
# One boot at a time. The programs started under the lock must not inherit its
# descriptor: the server and the services outlive this script, and would hold it.
{
  flock 9
  # 0: this call started the server; 2: one runs for the prefix already.
  if "$server" -p600 9>&- </dev/null >>"$prefix.boot.log" 2>&1; then
    # The boot makes the prefix the first time, and starts the services (the mount
    # manager creates the COM ports then). A boot cut short leaves a prefix without its
    # services (no nsiproxy: every adapter call then fails): start again from nothing.
    for attempt in 1 2 3; do
      "$wine" wineboot --init 9>&- </dev/null >>"$prefix.boot.log" 2>&1 || true
      # Asked of the server: the registry files on disk are written only later.
      "$wine" reg query 'HKLM\System\CurrentControlSet\Services\nsiproxy' 9>&- </dev/null \
        >>"$prefix.boot.log" 2>&1 && break
      echo "wine-run: the prefix is not whole after boot $attempt, making it again" >>"$prefix.boot.log"
      "$server" -k 9>&- >/dev/null 2>&1 || true
      "$server" -w 9>&- >/dev/null 2>&1 || true
      rm -rf "$prefix" && mkdir -p "$prefix"
      "$server" -p600 9>&- </dev/null >>"$prefix.boot.log" 2>&1 || true
    done
    rm -f "$prefix"/dosdevices/com[0-9]*
    "$wine" reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /va /f 9>&- >>"$prefix.boot.log" 2>&1 || true
  fi
} 9>"$prefix.lock"

# Now and then wine ends at once with a non-zero code and not a word: the program never
# ran (a program that fails, even one that crashes, writes something, and under wine a
# crash prints its register dump). That start is made again, twice at most, and noted in
# PREFIX.restarts.log, which scripts/test-windows reports. So the output is kept aside
# until the program ends; signals sent to this script go on to the program.
out=$(mktemp "$prefix.out.XXXXXX")
err=$(mktemp "$prefix.err.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
child=
signalled=
forward() {
  signalled=$1
  [ -z "$child" ] || kill -s "$1" "$child" 2>/dev/null || true
}
for sig in INT TERM HUP; do trap "forward $sig" "$sig"; done
start_ms() { date +%s%3N; }
wrote_nothing() { [ ! -s "$out" ] && [ ! -s "$err" ]; }
for attempt in 1 2 3; do
  began=$(start_ms)
  # Started in the background so that the traps run at once; a background job's standard
  # input would be /dev/null, so it is passed on explicitly.
  "$wine" "$@" <&0 >"$out" 2>"$err" &
  child=$!
  status=0
  wait "$child" || status=$?
  # A trapped signal ends the wait early: wait again until the program has ended.
  while kill -0 "$child" 2>/dev/null; do
    status=0
    wait "$child" || status=$?
  done
  child=
  if [ "$status" -eq 0 ] || ! wrote_nothing || [ -n "$signalled" ] || [ "$attempt" -eq 3 ]; then
    break
  fi
  echo "$(date '+%F %T') $1: wine ended with code $status after $(( $(start_ms) - began )) ms" \
    "before the program wrote anything (start $attempt), starting it again" >>"$prefix.restarts.log"
done
cat "$out"
cat "$err" >&2
if [ "$status" -ne 0 ] && wrote_nothing; then
  echo "wine-run: $1 ended with code $status and wrote nothing" >&2
fi
exit "$status"
