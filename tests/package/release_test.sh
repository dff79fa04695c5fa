#!/usr/bin/env bash
# release_test.sh RELEASE: the newcomer's first two commands on a Debian
# release, in a brand-new minimal root of it (debian_root.sh, cached under
# build/package-test), as a user with passwordless sudo, as the README says
# they may be run: root there adds sudo and the user (the root has nothing but
# apt), the user gets a copy of this tree (without build/) in its home, and
# runs scripts/run.sh (which installs what running needs through sudo, builds
# the saver and, with no display, writes a screenshot on a private Xvfb) and
# scripts/test.sh --quick (what the unit tests need, the g++ build and the
# unit tests), then, from a clean checkout (git archive HEAD), installs the
# package group (debian/control's Build-Depends) and builds the source and
# binary packages with dpkg-buildpackage -us -uc, and checks the .changes
# with lintian (no error, no warning). On Debian 13 it then runs the
# end-to-end table of the Wayland form on that release's compositors
# (sway 1.10, weston 14) and the lock's contract, on the g++ build the quick
# tests made (Debian 12's runs in scripts/test.sh), then installs the package
# it built and runs the README's Wayland commands as this new user does
# (debian/tests/desktops; Debian 12's runs in its autopkgtest). .ci/run runs it for
# Debian 12 (bookworm) and 13 (trixie).
#
# Exit 77 (skip) where this machine cannot make a root (debian_root_check).
set -euo pipefail
release=${1:?usage: release_test.sh RELEASE}
top=$(cd "$(dirname "$0")/../.." && pwd)
cache=${VELSTRADE_ROOT_CACHE:-$top/build/package-test}
. "$top/tests/package/debian_root.sh"
debian_root_check
debian_root_unpack "$release"
mkdir -p "$root/tmp/velstrade" "$root/tmp/source/velstrade"
tar -C "$top" --exclude=./build -cf - . | tar -C "$root/tmp/velstrade" -xf -
# The package is built from a clean checkout: the committed HEAD alone.
git -C "$top" archive --format=tar HEAD | tar -C "$root/tmp/source/velstrade" -xf -

# As root in the new root: sudo and the user, then the rest as the user.
cat >"$root/tmp/setup.sh" <<'SETUP'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends sudo passwd >/tmp/setup.txt 2>&1 ||
    { cat /tmp/setup.txt; echo "FAIL: cannot install sudo"; exit 1; }
useradd --create-home --shell /bin/bash newcomer
echo "newcomer ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/newcomer
chmod 0440 /etc/sudoers.d/newcomer
mv /tmp/velstrade /tmp/source /home/newcomer/
chown -R newcomer: /home/newcomer/velstrade /home/newcomer/source
exec runuser -u newcomer -- env -i HOME=/home/newcomer LANG=C.UTF-8 CI="${CI:-}" PATH=/usr/local/bin:/usr/bin:/bin \
    bash /tmp/inside.sh
SETUP

cat >"$root/tmp/inside.sh" <<'INSIDE'
set -euo pipefail
fail() { echo "FAIL: $*"; exit 1; }
cd ~/velstrade
echo "--- as $(id -un), a user with passwordless sudo"
echo "--- $(. /etc/os-release && echo "$PRETTY_NAME"): scripts/run.sh"
status=0
scripts/run.sh --seed 1 >/tmp/run.txt 2>&1 || status=$?
grep -v '^20[0-9-]* [0-9:.]* velstrade\[' /tmp/run.txt | tail -n 15  # not the saver's event lines
[ $status -eq 0 ] || fail "scripts/run.sh exited $status"
shot=build/run/velstrade.png
[ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "scripts/run.sh wrote no PNG at $shot"
grep -qx "screenshot of the last frame: $PWD/$shot" /tmp/run.txt || fail "scripts/run.sh did not say where the screenshot is"
echo "--- compilers: $(g++ --version | head -n 1); $(cmake --version | head -n 1)"
echo "--- scripts/test.sh --quick"
status=0
scripts/test.sh --quick >/tmp/quick.txt 2>&1 || status=$?
[ $status -eq 0 ] || { tail -n 60 /tmp/quick.txt; fail "scripts/test.sh --quick exited $status"; }
grep -E 'tests passed|^  installed in|packages to download' /tmp/quick.txt
echo "--- the package, from a clean checkout: dpkg-buildpackage -us -uc, lintian on the .changes"
scripts/install-deps.sh package >/tmp/deps.txt 2>&1 || { cat /tmp/deps.txt; fail "install-deps.sh package"; }
(cd ~/source/velstrade && dpkg-buildpackage -us -uc) >/tmp/package.txt 2>&1 ||
    { tail -n 30 /tmp/package.txt; fail "dpkg-buildpackage -us -uc exited non-zero"; }
ls ~/source/*.deb ~/source/*.dsc ~/source/*.changes
ls ~/source/velstrade-dbgsym_*.deb >/dev/null || fail "no -dbgsym package"
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lintian >/tmp/lintian-install.txt 2>&1 ||
    { cat /tmp/lintian-install.txt; fail "cannot install lintian"; }
lintian --fail-on error,warning ~/source/velstrade_*.changes || fail "lintian found errors or warnings"
if [ -e /tmp/wayland-e2e ]; then
    echo "--- the Wayland form on $(. /etc/os-release && echo "$PRETTY_NAME")'s compositors"
    sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        sway swaybg xwayland grim weston x11-apps x11-xserver-utils xauth >/tmp/wayland-install.txt 2>&1 ||
        { cat /tmp/wayland-install.txt; fail "cannot install the compositors"; }
    echo "--- $(sway --version); $(weston --version)"
    status=0
    (. scripts/xvfb.sh && start_xvfb &&
        tests/host/wayland_native_e2e.sh build/gcc/host/velstrade build/gcc/tests/host/screen_probe \
            /tmp/wayland-native build/gcc/tests/host/virtual_input &&
        ctest --test-dir build/gcc -R '^(weston_end_to_end|lock_screen_contract)$' --output-on-failure) \
        >/tmp/wayland.txt 2>&1 || status=$?
    grep -E '^(ok|FAIL)|^[0-9]+: (ok|FAIL)|tests passed|tests failed' /tmp/wayland.txt
    [ $status -eq 0 ] || { tail -n 80 /tmp/wayland.txt; fail "the Wayland end-to-end tests failed"; }
    echo "--- the README's Wayland commands on the installed package, as this new user (debian/tests/desktops)"
    sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        ~/source/velstrade_*_amd64.deb sway-backgrounds swayidle >/tmp/desktops-install.txt 2>&1 ||
        { cat /tmp/desktops-install.txt; fail "cannot install the package and swayidle"; }
    status=0
    scratch=$(mktemp -d)
    (cd ~/source/velstrade && AUTOPKGTEST_TMP=$scratch debian/tests/desktops) >/tmp/desktops.txt 2>&1 || status=$?
    rm -rf "$scratch"
    grep -E '^(ok|FAIL)' /tmp/desktops.txt
    [ $status -eq 0 ] || { tail -n 40 /tmp/desktops.txt; fail "the README's Wayland commands failed"; }
fi
INSIDE

start=$(date +%s)
status=0
rm -f "$root/tmp/wayland-e2e"
[ "$release" = trixie ] && touch "$root/tmp/wayland-e2e"
debian_root_run /bin/bash /tmp/setup.sh || status=$?
echo "($(( $(date +%s) - start )) s in the root)"
[ $status -eq 0 ] && echo "ok: scripts/run.sh and scripts/test.sh --quick pass for a user with sudo in a new Debian $release root"
exit $status
