#!/usr/bin/env bash
# install_test.sh DEB: installs DEB the way a user would, in a brand-new
# minimal Debian 12 root (mmdebstrap --variant=apt, cached as a tar under
# build/package-test), with apt-get install ./DEB pulling its Depends from the
# archive. Checks that the installed velstrade runs (--help, --version, one
# line and status 1 with no display, 30 frames and a screenshot on an Xvfb
# installed for the test), that velstrade-enable is on PATH, that apt would
# bring in the Recommends, and that apt-get remove notes how to turn the saver
# off and leaves none of the package's files or folders behind. Each
# run unpacks a new copy of the root and deletes it.
#
# Exit 77 (skip) where this machine cannot make such a root: not root, or no
# mount and PID namespaces (unshare). scripts/test-package.sh runs it through
# sudo for a user with sudo. Needs mmdebstrap (scripts/install-deps.sh).
set -euo pipefail
deb=$(realpath "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
cache=${VELSTRADE_ROOT_CACHE:-$top/build/package-test}

skip() { echo "SKIP: $*"; exit 77; }
[ -f "$deb" ] || { echo "FAIL: no package at $deb"; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "making a Debian root needs root (mmdebstrap, unshare, chroot)"
command -v unshare >/dev/null && command -v chroot >/dev/null || skip "unshare or chroot is missing"
# The root's mounts must stay in a namespace of their own. unshare makes every
# mount private there; inside a chroot (as in CI) it cannot, since "/" is no
# mount point. There it may leave them as they are, but only when no mount in
# sight propagates to or from another namespace.
propagation=private
if ! unshare --mount --propagation private true 2>/dev/null; then
    if [ -r /proc/self/mountinfo ] && ! grep -qE ' (shared|master):' /proc/self/mountinfo; then
        propagation=unchanged
    else
        skip "unshare cannot make the mounts of a new mount namespace private here, so this cannot make a root"
    fi
fi
probe=$(mktemp -d)
if ! unshare --mount --pid --fork --kill-child --propagation $propagation \
        sh -c "mount -t proc proc '$probe' && mount -t tmpfs tmpfs '$probe'" 2>/dev/null; then
    rmdir "$probe"
    skip "this machine cannot mount in a new mount and PID namespace (unshare), so it cannot make a root"
fi
rmdir "$probe"
if ! command -v mmdebstrap >/dev/null; then
    echo "mmdebstrap is not installed (scripts/install-deps.sh installs it)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi

version=$(dpkg-deb -f "$deb" Version)
mkdir -p "$cache"
base=$cache/bookworm-apt.tar
if [ ! -s "$base" ]; then
    echo "making a minimal Debian 12 root (once; cached in $base)"
    part=$cache/building.tar  # mmdebstrap picks the format from the name
    if ! mmdebstrap --variant=apt bookworm "$part" >"$cache/mmdebstrap.log" 2>&1; then
        tail -n 20 "$cache/mmdebstrap.log"
        echo "FAIL: mmdebstrap could not make the root (log: $cache/mmdebstrap.log)"
        rm -f "$part"
        exit 1
    fi
    mv "$part" "$base"
fi

root=$(mktemp -d "$cache/root.XXXXXX")
# The root's mounts live in the namespace below and end with it: nothing of
# the host is mounted in here any more when this deletes it. Should a mount
# show up here all the same, the root stays, as deleting it would reach into
# the host's /dev.
remove_root() {
    if grep -qF " $root/" /proc/self/mountinfo 2>/dev/null; then
        echo "FAIL: something is still mounted under $root; left it in place"
        exit 1
    fi
    rm -rf "$root"
    # Run through sudo: the cache in the user's build folder stays the user's.
    if [ -n "${SUDO_UID:-}" ] && [ "$(stat -c %u "$(dirname "$cache")")" = "$SUDO_UID" ]; then
        chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$cache"
    fi
}
trap remove_root EXIT
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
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
grep -q 'velstrade-enable --off' /tmp/remove.txt || { cat /tmp/remove.txt; fail "removing it gave no note on velstrade-enable --off"; }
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
ROOT=$root unshare --mount --pid --fork --kill-child --propagation $propagation bash -c '
    mount -t proc proc "$ROOT/proc" && mount --bind /dev "$ROOT/dev" || exit 3
    exec chroot "$ROOT" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash /tmp/inside.sh "$1" "$2"
' bash "$(basename "$deb")" "$version" </dev/null || status=$?
echo "($(( $(date +%s) - start )) s in the root)"
if [ $status -eq 0 ]; then echo "ok: $(basename "$deb") installs, runs and removes cleanly in a new Debian 12 root"; fi
exit $status
