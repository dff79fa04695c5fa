#!/usr/bin/env bash
# uninstall_test.sh BUILD_DIR SOURCE_DIR: `cmake --install` of BUILD_DIR into
# a fresh DESTDIR puts the saver, its settings file, velstrade-enable and the
# man pages there; the uninstall step (cmake/Uninstall.cmake on the install
# manifest) takes every one of them away again. The build folder's own
# install_manifest.txt is put back as it was.
set -euo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
manifest=$build/install_manifest.txt
dest=$(mktemp -d "$build/uninstall-test.XXXXXX")
saved=
[ -f "$manifest" ] && saved=$(mktemp "$build/manifest.XXXXXX") && cp "$manifest" "$saved"
finish() {
    rm -rf "$dest"
    if [ -n "$saved" ]; then mv "$saved" "$manifest"; else rm -f "$manifest"; fi
}
trap finish EXIT

DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
fail=0
count=$(find "$dest" -type f | wc -l)
for f in usr/libexec/xscreensaver/velstrade usr/share/xscreensaver/config/velstrade.xml \
         usr/bin/velstrade-enable usr/share/man/man6/velstrade.6x usr/share/man/man1/velstrade-enable.1; do
    [ -f "$dest/$f" ] || { echo "FAIL: the install did not put /$f there"; fail=1; }
done
listed=$(grep -c '' "$manifest")
[ "$listed" -eq "$count" ] || { echo "FAIL: the manifest lists $listed files, the install wrote $count"; fail=1; }

DESTDIR=$dest cmake -DMANIFEST="$manifest" -P "$src/cmake/Uninstall.cmake" >/dev/null
left=$(find "$dest" -type f -o -type l)
[ -z "$left" ] || { echo "FAIL: uninstall left: $left"; fail=1; }
[ $fail -eq 0 ] && echo "ok: the uninstall step removed all $count installed files"
exit $fail
