#!/usr/bin/env bash
# test-package.sh [SCREEN_PROBE]: the checks of the Debian package, run once
# per test run by scripts/test.sh. Builds the source package and the .deb
# files with dpkg-buildpackage (scripts/package.sh), checks that its Release
# build compiled no test code, checks the .changes (source and binaries) with
# lintian, failing on any error or warning, builds it a second time in
# another folder and checks that the .deb files are the same, byte for byte,
# installs and removes it in a new Debian 12 root
# (tests/package/install_test.sh), runs its autopkgtest there
# (tests/package/autopkgtest_test.sh: debian/tests, null runner), checks that its Depends covers every
# library the binary links (tests/package/depends_test.sh), and runs both
# locker end-to-end tests and the on-and-off test of velstrade-enable on the
# files as the package ships them (unpacked with dpkg-deb -x). A test that
# skips (exit 77) says why and does not fail the run. SCREEN_PROBE defaults
# to the g++ build's (build/gcc), which this builds when it is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Every path from here on is absolute: the locker tests run from other folders
# (as another user, in a copy of their own).
probe=$(realpath -m "${1:-$root/build/gcc/tests/host/screen_probe}")
cd "$root"
"$root/scripts/install-deps.sh" all  # run on its own, nothing else may have installed them yet
if [ ! -x "$probe" ] && [ $# -eq 0 ]; then
    cmake --preset gcc >/dev/null
    cmake --build --preset gcc --target screen_probe >/dev/null
fi

failed=()
stage() {  # stage NAME COMMAND...: runs it, tells its time, remembers a failure
    local name=$1 start status=0
    shift
    start=$(date +%s)
    echo "=== $name"
    "$@" || status=$?
    case $status in
        0) echo "=== $name: passed ($(( $(date +%s) - start )) s)" ;;
        77) echo "=== $name: skipped ($(( $(date +%s) - start )) s)" ;;
        *) echo "=== $name: FAILED, status $status ($(( $(date +%s) - start )) s)"; failed+=("$name") ;;
    esac
}

deb=$("$root/scripts/package.sh" | tail -n 1)
echo "built $deb"
out=$(dirname "$deb")
version=$(dpkg-deb -f "$deb" Version)
# The package's Release build (obj-ARCH in the unpacked source) compiles
# the saver alone: no source from tests/.
no_test_code() {
    local commands
    commands=$(ls "$out/velstrade-$version"/obj-*/compile_commands.json 2>/dev/null | head -n 1)
    [ -s "$commands" ] || { echo "no compile_commands.json in $out/velstrade-$version/obj-*"; return 1; }
    ! grep '"file": ".*/tests/' "$commands"
}
stage "no test code in the release build" no_test_code
dpkg-deb --info "$deb" control | sed -n 's/^ *\(Version\|Installed-Size\|Depends\|Recommends\|Suggests\):/&/p'
# lintian leaves a scratch file in its TMPDIR: give it one of its own.
mkdir -p build/lintian-tmp
stage "lintian on the .changes" env TMPDIR="$root/build/lintian-tmp" \
    lintian --fail-on error,warning --display-info "$out/velstrade_${version}_$(dpkg --print-architecture).changes"
rm -rf build/lintian-tmp
# Reproducible: a second build, from the same commit in a folder of another
# name and depth, gives the same bytes.
same_again() {
    local again=$root/build/package-again/deeper f status=0
    "$root/scripts/package.sh" "$again" >/dev/null
    for f in "$out"/*.deb; do
        cmp "$f" "$again/$(basename "$f")" || { echo "$(basename "$f") differs between two builds"; status=1; }
    done
    rm -rf "$root/build/package-again"
    return $status
}
stage "a second build gives the same .deb files" same_again
# Making a Debian root needs root: as a user with sudo, the test runs through
# sudo (asking for the password on a terminal), and hands the root's cache back.
as_root=()
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
    as_root=(sudo env CI="${CI:-}" VELSTRADE_ROOT_CACHE="${VELSTRADE_ROOT_CACHE:-$root/build/package-test}")
fi
stage "install in a new Debian 12 root" "${as_root[@]}" "$root/tests/package/install_test.sh" "$deb"
stage "autopkgtest (debian/tests) in a new Debian 12 root" \
    "${as_root[@]}" "$root/tests/package/autopkgtest_test.sh" "$deb"

unpacked=$root/build/package-unpacked
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked"
stage "Depends names the package of each library the binary links" \
    "$root/tests/package/depends_test.sh" "$deb" "$unpacked"
hack=$unpacked/usr/libexec/xscreensaver/velstrade
stage "XScreenSaver end to end, packaged binary" \
    timeout 180 "$root"/tests/host/xscreensaver_e2e.sh "$hack" "$probe" "$root/build/package-e2e/xscreensaver"
stage "xsecurelock end to end, packaged binary" \
    timeout 180 "$root"/tests/host/xsecurelock_e2e.sh "$hack" "$probe" "$root/build/package-e2e/xsecurelock"
stage "turning it on and off under XScreenSaver, packaged velstrade-enable" \
    timeout 300 "$root"/tests/host/enable_e2e.sh "$hack" "$probe" "$root/build/package-e2e/enable" \
    "$unpacked/usr/bin/velstrade-enable"

[ ${#failed[@]} -eq 0 ] || { echo "package checks failed: ${failed[*]}"; exit 1; }
