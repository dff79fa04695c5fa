#!/usr/bin/env bash
# autopkgtest_test.sh DEB: the package's own tests (debian/tests) on the
# installed package, with autopkgtest's null runner, inside a brand-new
# minimal Debian 12 root (debian_root.sh, cached under build/package-test):
# there autopkgtest installs DEB and the tests' Depends from the archive,
# and runs each test as the unprivileged user it is given. The source
# package is the .dsc beside DEB. Exit 0 when every test passed; a test
# that skipped fails the run in CI (its Depends bring everything it needs)
# and skips it (77) elsewhere.
#
# Exit 77 (skip) where this machine cannot make a root (debian_root_check).
set -euo pipefail
deb=$(realpath "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
cache=${VELSTRADE_ROOT_CACHE:-$top/build/package-test}
. "$top/tests/package/debian_root.sh"
version=$(dpkg-deb -f "$deb" Version)
dsc=$(dirname "$deb")/velstrade_$version.dsc
[ -f "$dsc" ] || { echo "FAIL: no source package $dsc beside $deb"; exit 1; }
debian_root_check
debian_root_unpack bookworm
mkdir -p "$root/tmp/packages"
cp "$deb" "$dsc" "$(dirname "$deb")/velstrade_$version.tar.xz" "$root/tmp/packages/"
chmod -R a+rX "$root/tmp/packages"

cat >"$root/tmp/inside.sh" <<'INSIDE'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends autopkgtest passwd dpkg-dev >/tmp/setup.txt 2>&1 ||
    { cat /tmp/setup.txt; echo "FAIL: cannot install autopkgtest"; exit 1; }
useradd --create-home --shell /bin/bash tester
status=0
autopkgtest --user=tester --output-dir=/tmp/autopkgtest-out /tmp/packages/*.deb /tmp/packages/*.dsc -- null \
    >/tmp/autopkgtest.txt 2>&1 || status=$?
grep -E '^(installed-on-xvfb|lockers|wayland|desktops) ' /tmp/autopkgtest-out/summary || tail -n 40 /tmp/autopkgtest.txt
[ $status -eq 0 ] || tail -n 80 /tmp/autopkgtest.txt
exit $status
INSIDE

start=$(date +%s)
status=0
debian_root_run /bin/bash /tmp/inside.sh || status=$?
echo "($(( $(date +%s) - start )) s in the root)"
case $status in
    0) echo "ok: autopkgtest passes on $(basename "$deb") in a new Debian 12 root" ;;
    2) echo "autopkgtest: a test skipped"; [ "${CI:-}" = true ] && exit 1; exit 77 ;;
esac
exit $status
