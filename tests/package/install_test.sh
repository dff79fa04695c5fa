#!/usr/bin/env bash
# install_test.sh DEB: installs DEB the way a user would, in a brand-new
# minimal Debian 12 root (mmdebstrap --variant=apt, cached as a tar under
# build/package-test), with apt-get install ./DEB pulling its Depends from the
# archive. Checks that the installed velstrade runs (--help, --version, one
# line and status 1 with no display, 30 frames and a screenshot on an Xvfb
# installed for the test), that velstrade-enable is on PATH, that apt would
# bring in the Recommends, and that apt-get remove notes how to pick another
# saver (velstrade-enable goes with the package) and leaves none of the
# package's files or folders behind. Each run unpacks a new copy of the root
# (tests/package/debian_root.sh) and deletes it.
#
# Exit 77 (skip) where this machine cannot make such a root: not root, or no
# mount and PID namespaces (unshare). scripts/test-package.sh runs it through
# sudo for a user with sudo. Needs mmdebstrap (scripts/install-deps.sh).
set -euo pipefail
deb=$(realpath "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
cache=${VELSTRADE_ROOT_CACHE:-$top/build/package-test}

. "$top/tests/package/debian_root.sh"
[ -f "$deb" ] || { echo "FAIL: no package at $deb"; exit 1; }
debian_root_check
version=$(dpkg-deb -f "$deb" Version)
debian_root_unpack bookworm
cp "$deb" "$root/tmp/"
cp "$top/scripts/xvfb.sh" "$root/tmp/xvfb.sh"
chmod 0644 "$root/tmp/$(basename "$deb")"

cat >"$root/tmp/inside.sh" <<'INSIDE'
set -euo pipefail
deb=/tmp/$1
version=$2
export DEBIAN_FRONTEND=noninteractive
fail() { echo "FAIL: $*"; exit 1; }

apt-get update -qq
# What a user's apt-get install would add: the Recommends too.
apt-get install -s "$deb" >/tmp/simulated.txt || fail "apt cannot resolve the package"
for recommended in xscreensaver xscreensaver-gl; do
    grep -q "^Inst $recommended " /tmp/simulated.txt || fail "apt would not bring in $recommended (Recommends)"
done
# The real install leaves the Recommends out: the test needs the Depends only.
apt-get install -y -qq --no-install-recommends "$deb" >/tmp/install.txt 2>&1 ||
    { cat /tmp/install.txt; fail "apt-get install $deb"; }
[ "$(dpkg-query -W -f='${Version} ${db:Status-Abbrev}' velstrade)" = "$version ii " ] ||
    fail "velstrade $version is not installed: $(dpkg-query -W -f='${Version} ${db:Status-Abbrev}' velstrade)"
dpkg-query -L velstrade >/tmp/files.txt

bin=/usr/libexec/xscreensaver/velstrade
for f in $bin /usr/share/xscreensaver/config/velstrade.xml /usr/share/man/man6/velstrade.6x.gz \
         /usr/bin/velstrade-enable /usr/share/man/man1/velstrade-enable.1.gz \
         /usr/share/doc/velstrade/copyright /usr/share/doc/velstrade/changelog.gz; do
    grep -qx "$f" /tmp/files.txt && [ -f "$f" ] || fail "$f is not installed by the package"
done
help=$("$bin" --help) || fail "velstrade --help exited $?"
grep -q -- '-root' <<<"$help" || fail "velstrade --help shows no usage: $help"
[ "$("$bin" --version)" = "velstrade $version" ] || fail "velstrade --version says $("$bin" --version)"
status=0
err=$(env -u DISPLAY "$bin" --frames 1 2>&1 >/dev/null) || status=$?
[ $status -eq 1 ] && [ "$(wc -l <<<"$err")" -eq 1 ] ||
    fail "with no display velstrade should give one line and status 1, gave $status: $err"
echo "installed: velstrade $version, $(wc -l </tmp/files.txt) paths; --help, --version and the no-display fault work"

# Draw with what the Depends brought (GLX, Mesa's software renderer, GLUT),
# on an Xvfb installed for the test only, started as every test starts one
# (scripts/xvfb.sh; xdpyinfo is its first connection).
apt-get install -y -qq --no-install-recommends xvfb xauth x11-utils >/tmp/xvfb-install.txt 2>&1 ||
    { cat /tmp/xvfb-install.txt; fail "apt-get install xvfb"; }
. /tmp/xvfb.sh
start_xvfb 800x450 || fail "Xvfb did not start"
status=0
"$bin" --seed 1 --frames 30 -delay 0 --screenshot /tmp/shot.png --stats >/tmp/run.txt 2>&1 || status=$?
kill "$XVFB_PID"; wait "$XVFB_PID" 2>/dev/null || true
[ $status -eq 0 ] || { cat /tmp/run.txt; fail "velstrade on Xvfb exited $status"; }
grep -q '^frames: 30$' /tmp/run.txt || { cat /tmp/run.txt; fail "velstrade on Xvfb did not draw 30 frames"; }
[ "$(head -c 8 /tmp/shot.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "velstrade on Xvfb wrote no PNG screenshot"
echo "drew 30 frames on Xvfb with the installed libraries; screenshot $(stat -c %s /tmp/shot.png) bytes"

# On the PATH, as the README says, for a fresh account: on, then off again.
mkdir /tmp/home
HOME=/tmp/home velstrade-enable >/dev/null || fail "velstrade-enable exited $?"
grep -q '^mode:[[:space:]]*one$' /tmp/home/.xscreensaver && grep -q 'GL:[[:space:]]*velstrade --root' /tmp/home/.xscreensaver ||
    fail "velstrade-enable wrote no file that selects velstrade: $(cat /tmp/home/.xscreensaver)"
HOME=/tmp/home velstrade-enable --off >/dev/null || fail "velstrade-enable --off exited $?"
[ ! -e /tmp/home/.xscreensaver ] || fail "velstrade-enable --off left the file it wrote"
echo "velstrade-enable on PATH: turns it on and off for a fresh account"

apt-get remove -y -qq velstrade >/tmp/remove.txt 2>&1 || { cat /tmp/remove.txt; fail "apt-get remove velstrade"; }
# The note says what works once velstrade-enable is gone with the package.
grep -q 'xscreensaver-settings' /tmp/remove.txt || { cat /tmp/remove.txt; fail "removing it gave no note on picking another saver"; }
! grep -q 'velstrade-enable --off' /tmp/remove.txt || { cat /tmp/remove.txt; fail "the removal note names velstrade-enable --off, which goes with it"; }
state=$(dpkg-query -W -f='${db:Status-Abbrev}' velstrade 2>/dev/null || true)
case $state in ''|'un '*) ;; *) fail "after remove dpkg still holds velstrade: '$state'" ;; esac
left=0
while IFS= read -r path; do
    [ "$path" = /. ] && continue
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        # A folder may stay only when another package owns it too.
        if dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
        echo "left behind: folder $path"; left=1
    elif [ -e "$path" ] || [ -L "$path" ]; then
        echo "left behind: $path"; left=1
    fi
done </tmp/files.txt
[ $left -eq 0 ] || fail "apt-get remove velstrade left files behind"
echo "removed: nothing of the package is left"
INSIDE

start=$(date +%s)
status=0
debian_root_run /bin/bash /tmp/inside.sh "$(basename "$deb")" "$version" || status=$?
echo "($(( $(date +%s) - start )) s in the root)"
if [ $status -eq 0 ]; then echo "ok: $(basename "$deb") installs, runs and removes cleanly in a new Debian 12 root"; fi
exit $status
