#!/usr/bin/env bash
# depends_test.sh DEB UNPACKED: the package's Depends names, for every shared
# library the packaged binary links (its NEEDED entries, found as the loader
# finds them), the Debian package that holds that library on this machine.
# UNPACKED is DEB unpacked with dpkg-deb -x. This is worked out apart from
# dpkg-shlibdeps, which fills Depends in scripts/package.sh: a package built
# without it, or with a library it missed, fails here. Needs no root.
set -euo pipefail
deb=$1
bin=$2/usr/libexec/xscreensaver/velstrade
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$deb" ] || fail "no package at $deb"
[ -x "$bin" ] || fail "no binary at $bin"

depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package has no Depends"
# The names in Depends, one a line: alternatives split, versions and
# architecture qualifiers dropped.
names=$(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/:.*//' -e 's/[[:space:]]//g' | sed '/^$/d')

needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ -n "$needed" ] || fail "readelf finds no NEEDED libraries in $bin"
# Where the loader finds each of them.
resolved=$(ldd "$bin")
count=0
for lib in $needed; do
    path=$(printf '%s\n' "$resolved" | awk -v lib="$lib" '$1 == lib && $2 == "=>" { print $3; exit }')
    [ -n "$path" ] && [ "$path" != "not" ] || fail "the loader does not find $lib"
    # dpkg knows a file by the path its package ships, with or without /usr.
    owner=""
    for candidate in "$path" "$(realpath "$path")" "${path#/usr}" "/usr$path"; do
        owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | sed 's/:.*//') && [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || fail "no Debian package holds $path ($lib)"
    printf '%s\n' "$names" | grep -qxF "$owner" ||
        fail "$lib ($path) comes from $owner, which Depends does not name: $depends"
    echo "ok: $lib from $owner"
    count=$((count + 1))
done
echo "Depends names the package of each of the $count libraries velstrade links: $depends"
