#!/usr/bin/env bash
# package.sh [OUTDIR]: builds the Debian source package and the binary
# packages (velstrade and velstrade-dbgsym) from the committed HEAD with
# dpkg-buildpackage -us -uc, in a clean copy of the tree (git archive) under
# OUTDIR (default build/package), where the .dsc, .tar.xz, .deb files, the
# .buildinfo and the .changes land. The packaging is debian/ (debhelper, its
# CMake build system); the version and its date are those of the top entry
# of debian/changelog. Prints the path of the velstrade .deb on stdout, and
# nothing else there; the build's log is OUTDIR/build.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/package}")
"$root/scripts/install-deps.sh" package >&2  # stdout carries only the path of the .deb

if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "package.sh: uncommitted changes are not packaged; building HEAD" >&2
fi
version=$(cd "$root" && dpkg-parsechangelog -SVersion)
rm -rf "$out"
src=$out/velstrade-$version
mkdir -p "$src"
git -C "$root" archive --format=tar HEAD | tar -C "$src" -xf -
(cd "$src" && dpkg-buildpackage -us -uc) >"$out/build.log" 2>&1 ||
    { tail -n 15 "$out/build.log" >&2; echo "package.sh: dpkg-buildpackage failed (log: $out/build.log)" >&2; exit 1; }
deb=$out/velstrade_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "package.sh: dpkg-buildpackage made no $deb" >&2; exit 1; }
dpkg-deb -f "$deb" Depends | sed 's/^/Depends: /' >&2
echo "$deb"
