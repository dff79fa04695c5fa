#!/usr/bin/env bash
# cmake_install_test.sh: the README's CMake install ("On other
# distributions"), run as a user with passwordless sudo on this checkout:
# build as the user, install and hand the manifest back through sudo, then
# uninstall through sudo. Checks that every file is installed and taken away
# again, and that nothing in the tree belongs to anyone but the user at any
# point. .ci/run runs it as its user with sudo; it installs under /usr.
# Exit 77 (skip) as root, without passwordless sudo, or where the files are
# installed already.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
[ "$(id -u)" -ne 0 ] || { echo "SKIP: run it as a user with sudo"; exit 77; }
sudo -n true 2>/dev/null || { echo "SKIP: no passwordless sudo"; exit 77; }
files=(/usr/libexec/xscreensaver/velstrade /usr/share/xscreensaver/config/velstrade.xml /usr/bin/velstrade-enable
       /usr/share/man/man6/velstrade.6x /usr/share/man/man1/velstrade-enable.1)
# The uninstall removes what the install wrote: never where those files are already.
for f in "${files[@]}"; do
    [ ! -e "$f" ] || { echo "SKIP: $f is there already (the package, or an install of another tree)"; exit 77; }
done
fail=0
others() {  # others WHEN: nothing in the tree is anyone else's
    local found
    found=$(find . ! -user "$(id -u)" -printf '%u %p\n' | head -n 5)
    [ -z "$found" ] || { echo "FAIL: $1, not the user's: $found"; fail=1; }
}

# The README's commands, as written there.
cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
$(command -v sudo) cmake --install build/release --strip >/dev/null
$(command -v sudo) chown "$(id -u):$(id -g)" build/release/install_manifest.txt
for f in "${files[@]}"; do [ -f "$f" ] || { echo "FAIL: the install did not put $f there"; fail=1; }; done
others "after the install"
$(command -v sudo) cmake -DMANIFEST=build/release/install_manifest.txt -P cmake/Uninstall.cmake >/dev/null
for f in "${files[@]}"; do [ ! -e "$f" ] || { echo "FAIL: the uninstall left $f"; fail=1; }; done
others "after the uninstall"
[ $fail -eq 0 ] && echo "ok: the README's CMake install and uninstall leave nothing in the tree that is not the user's"
exit $fail
