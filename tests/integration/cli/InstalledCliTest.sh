#!/usr/bin/env bash
# The installed vorlink-cli run as a user who cannot write its folder: installs the build
# into a staging folder (DESTDIR, prefix /usr) and runs the staged program as nobody with
# a home of its own. Settings and catalogue go to the user's config folder (the catalogue
# seeded from the installed one), the log to the user's state folder, nothing into the
# program's folders; root gets the same rule; a copy unpacked where its user may write
# keeps its files beside itself.
# Usage: InstalledCliTest.sh CMAKE BUILD_DIR. Exit 77 (skipped) without root or setpriv.
set -euo pipefail
cmake=$1
build=$2
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "skipped: needs root and setpriv to run the program as another user"
  exit 77
fi

work=$(mktemp -d /tmp/vorlink-installed-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
stage=$work/stage
DESTDIR=$stage "$cmake" --install "$build" --prefix /usr >"$work/install.log"
home=$work/home
mkdir "$home"
chown nobody:nogroup "$home"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_file() { [ -f "$1" ] || fail "missing $1"; }
expect_in() {  # expect_in FILE TEXT
  grep -qF -- "$2" "$1" || { fail "$1 lacks '$2'"; sed 's/^/    /' "$1"; }
}

# as_user [VAR=value...] -- program args: the program as nobody, with a clean environment.
as_user() {
  local vars=()
  while [ "$1" != "--" ]; do vars+=("$1"); shift; done
  shift
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i HOME="$home" PATH=/usr/bin:/bin "${vars[@]}" "$@"
}
cli=$stage/usr/bin/vorlink-cli
snapshot() { (cd "$stage" && find . -printf '%p %s %T@\n' | sort); }
before=$(snapshot)

as_user -- test -w "$stage/usr/bin" && fail "the program folder is writable for the user"

# The first run: nothing saved yet, the catalogue is read from the installed one.
as_user -- "$cli" settings --path >"$work/path1"
config=$home/.config/vorlink
state=$home/.local/state/vorlink
expect_in "$work/path1" "settings: $config/vorlink.ini"
expect_in "$work/path1" "catalogue: $config/POSDevices.ini (read from $stage/usr/share/vorlink/POSDevices.ini until then)"
expect_in "$work/path1" "log: $state/vorlink.log (logging is off)"
expect_in "$work/path1" "journal: $config/vorlink-journal.csv"

# settings set persists in the user's folder, made owner-only.
as_user -- "$cli" settings set EnableLog 1 >"$work/set"
expect_in "$work/set" "EnableLog=1"
expect_file "$config/vorlink.ini"
expect_in "$config/vorlink.ini" "EnableLog=1"
[ "$(stat -c %a "$config")" = 700 ] || fail "$config is not owner-only"
as_user -- "$cli" settings >"$work/settings"
expect_in "$work/settings" "EnableLog=1"
expect_in "$work/settings" "LogFileName=$state/vorlink.log"

# models reads the installed catalogue: it names the installed folder (/usr/bin), where
# the built-in defaults would name the staged program's own folder.
as_user -- "$cli" models >"$work/models"
expect_in "$work/models" "image folder: /usr/bin"
grep -qF "image folder: $stage" "$work/models" && fail "models shows the built-in defaults"
expect_file "$config/POSDevices.ini"
expect_in "$config/POSDevices.ini" "ImageFolder=/usr/bin"

# With logging on, the log goes to the state folder.
expect_file "$state/vorlink.log"
expect_in "$state/vorlink.log" "[DEBUG] TAppManager Vorlink v"
as_user -- "$cli" settings --path >"$work/path2"
expect_in "$work/path2" "catalogue: $config/POSDevices.ini"
grep -qF "read from" "$work/path2" && fail "the user's catalogue is not the one read"

# The XDG variables move both folders.
as_user XDG_CONFIG_HOME="$home/conf" XDG_STATE_HOME="$home/st" -- "$cli" settings --path >"$work/path3"
expect_in "$work/path3" "settings: $home/conf/vorlink/vorlink.ini"
expect_in "$work/path3" "log: $home/st/vorlink/vorlink.log"

# Root may write /usr/bin, but an installed copy's folder stays the package's.
env -i HOME="$work/roothome" PATH=/usr/bin:/bin "$cli" settings set Serial 5 >/dev/null
expect_file "$work/roothome/.config/vorlink/vorlink.ini"

[ "$(snapshot)" = "$before" ] || { fail "the run changed the installed files"; diff <(echo "$before") <(snapshot) || true; }

# A copy unpacked where its user may write (no share/vorlink beside it) keeps its files
# beside itself, as on Windows.
portable=$work/portable
mkdir "$portable"
cp "$cli" "$portable/"
chown -R nobody:nogroup "$portable"
as_user -- "$portable/vorlink-cli" settings --path >"$work/path4"
expect_in "$work/path4" "settings: $portable/vorlink.ini"
expect_file "$portable/POSDevices.ini"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "installed vorlink-cli: settings, catalogue and log in the user's folders"
