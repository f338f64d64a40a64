#!/usr/bin/env bash
# tests/windows/installer-test.sh SETUP.EXE ZIP VERSION (run by scripts/package windows)
# The installer under wine, in a new prefix of its own (removed at the end): a silent
# install into Program Files, the installed programs (vorlink-cli.exe version, the wizard's
# window in an Xvfb of its own) after the refusal on Windows 7, the Start-menu entry and
# the Programs and Features entry, the refusal to upgrade or uninstall while the wizard
# runs, a second install over the first that keeps the changed settings and catalogue, the
# silent uninstall that removes the program and leaves them, and installs into folders
# given with /D= (one of them Cyrillic); and what the portable zip holds. Prints each check
# and "N passed, M failed".
set -uo pipefail
setup=$(realpath "$1")
zip=$(realpath "$2")
version=$3
top=$(cd "$(dirname "$0")/../.." && pwd)
run=$top/cmake/wine-run.sh

work=$(mktemp -d /tmp/vorlink-installer-test.XXXXXX)
prefix=$work/wine
xvfb=
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# No Start-menu entries or file types of the prefix reach the host's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

passed=0
failed=0
check() {  # check NAME COMMAND...
  local name=$1
  shift
  if "$@" >/dev/null 2>&1; then
    echo "  ok      $name"
    passed=$((passed + 1))
  else
    echo "  FAILED  $name"
    failed=$((failed + 1))
  fi
}
wine_run() { "$run" "$prefix" "$@"; }
# The installer and the uninstaller are window programs: wine returns when they end.
z_path() { echo "Z:${1//\//\\}"; }
dir="$prefix/drive_c/Program Files/Vorlink"
start_menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vorlink.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlink'

echo "installer-test: $(basename "$setup") under wine"
# A new prefix says Windows 7, where the wizard's Qt cannot run.
refused() { ! wine_run "$(z_path "$setup")" /S && [ ! -e "$dir" ]; }
check "refuses to install on Windows 7" refused
wine_run winecfg /v win10
wine_run "$(z_path "$setup")" /S
check "installs the programs, the README and the catalogue into Program Files\\Vorlink" \
  test -f "$dir/vorlink.exe" -a -f "$dir/vorlink-cli.exe" -a -f "$dir/README.md" -a -f "$dir/POSDevices.ini" \
  -a -f "$dir/uninstall.exe"
catalogue_default() { [ "$(grep -cxF 'ImageFolder=C:\Program Files\Vorlink'$'\r' "$dir/POSDevices.ini")" -eq 10 ]; }
check "the catalogue names the program folder for every model" catalogue_default
cli_version() { [ "$(wine_run 'C:\Program Files\Vorlink\vorlink-cli.exe' version | tr -d '\r')" = "Vorlink v$version" ]; }
check "the installed vorlink-cli.exe answers version with v$version" cli_version
check "a Start-menu shortcut" test -f "$start_menu"
listed() { wine_run reg query "$key" /v DisplayVersion | grep "REG_SZ *$version" >/dev/null; }
check "an entry in Programs and Features with the version" listed

# with_wizard COMMAND...: runs the command while the installed wizard shows its window,
# titled with the version, in an Xvfb of its own; fails when the window never came.
with_wizard() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  local display=":$(cat "$work/display")"
  # The prefix's desktop belongs to the wineserver's first boot, made with no display: a
  # server of its own, booted with the display (and again without the COM links).
  WINEPREFIX=$prefix wineserver -k 2>/dev/null
  VORLINK_WINE_DISPLAY=$display "$run" "$prefix" 'C:\Program Files\Vorlink\vorlink.exe' >/dev/null 2>&1 &
  local wizard=$! found=1
  for _ in $(seq 120); do
    # grep reads to the end: with -q, xwininfo's SIGPIPE would fail the pipe (pipefail).
    if xwininfo -root -tree -display "$display" 2>/dev/null | grep -F "\"Vorlink v$version\"" >/dev/null; then
      found=0
      break
    fi
    sleep 0.5
  done
  [ "$found" -ne 0 ] || "$@" || found=1
  kill "$wizard" 2>/dev/null
  wait "$wizard" 2>/dev/null
  # A wizard ended by a signal leaves the prefix's next start hanging: a new wineserver.
  WINEPREFIX=$prefix wineserver -k 2>/dev/null
  kill "$xvfb" 2>/dev/null
  xvfb=
  return $found
}
check "the installed wizard shows its window \"Vorlink v$version\" (Xvfb)" with_wizard true

# Windows keeps a running program's file: an upgrade then would replace vorlink-cli.exe,
# keep the old wizard and report success. It stops before it writes anything.
upgrade_refused() {
  rm "$dir/README.md"
  local code=0
  wine_run "$(z_path "$setup")" /S || code=$?
  [ "$code" -eq 2 ] && [ ! -e "$dir/README.md" ]
}
check "an upgrade while the wizard runs stops before it writes anything (exit code 2)" with_wizard upgrade_refused
uninstall_refused() {
  local code=0
  wine_run 'C:\Program Files\Vorlink\uninstall.exe' /S || code=$?
  # The uninstaller's copy does the work: it is waited for.
  sleep 5
  [ -e "$dir/uninstall.exe" ] && [ -e "$dir/vorlink-cli.exe" ] && listed
}
check "an uninstall while the wizard runs removes nothing" with_wizard uninstall_refused

# An upgrade over changed settings and a changed catalogue.
printf '[SysParams]\r\nEnableLog=1\r\n' >"$dir/vorlink.ini"
printf '[7]\r\nImageFolder=D:\\Images\r\n' >"$dir/POSDevices.ini"
cp "$dir/vorlink.ini" "$work/vorlink.ini"
cp "$dir/POSDevices.ini" "$work/POSDevices.ini"
rm "$dir/vorlink-cli.exe"
wine_run "$(z_path "$setup")" /S
check "a second install puts the programs back" test -f "$dir/vorlink-cli.exe"
check "a second install keeps vorlink.ini" cmp "$dir/vorlink.ini" "$work/vorlink.ini"
check "a second install keeps POSDevices.ini" cmp "$dir/POSDevices.ini" "$work/POSDevices.ini"

# The uninstaller copies itself aside and returns at once: its work is waited for.
wine_run 'C:\Program Files\Vorlink\uninstall.exe' /S
gone() {
  for _ in $(seq 60); do
    if [ ! -e "$dir/vorlink.exe" ] && [ ! -e "$dir/uninstall.exe" ]; then
      [ ! -e "$dir/vorlink-cli.exe" ] && [ ! -e "$dir/README.md" ]
      return
    fi
    sleep 0.5
  done
  return 1
}
check "the uninstaller removes the programs, the README and itself" gone
check "the uninstaller removes the Start-menu shortcut" test ! -e "$start_menu"
unlisted() { ! wine_run reg query "$key"; }
check "the uninstaller removes the Programs and Features entry" unlisted
settings_left() { cmp "$dir/vorlink.ini" "$work/vorlink.ini" && cmp "$dir/POSDevices.ini" "$work/POSDevices.ini"; }
check "the uninstaller leaves vorlink.ini and POSDevices.ini" settings_left

other="$prefix/drive_c/Tools/Vorlink"
wine_run "$(z_path "$setup")" /S '/D=C:\Tools\Vorlink'
check "/D= installs into the folder given" test -f "$other/vorlink.exe" -a -f "$other/vorlink-cli.exe"
# The prefix's ANSI code page (1252) has no Cyrillic: the catalogue must not depend on it.
wine_run "$(z_path "$setup")" /S '/D=C:\Программы\Vorlink'
cyrillic_folder() {
  [ "$(wine_run 'C:\Программы\Vorlink\vorlink-cli.exe' models | tr -d '\r' | grep -cxF '    image folder: C:\Программы\Vorlink')" -eq 10 ]
}
check "a Cyrillic folder given with /D= is every model's image folder" cyrillic_folder

zip_holds() {
  [ "$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')" = "Vorlink/ Vorlink/README.md Vorlink/vorlink-cli.exe Vorlink/vorlink.exe " ]
}
check "the portable zip holds the programs and the README in a Vorlink folder" zip_holds

echo "installer: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
