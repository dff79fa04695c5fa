#!/usr/bin/env bash
# package.sh [OUTDIR]: builds the Debian package velstrade_<version>_<arch>.deb
# into OUTDIR (default build/) from the committed HEAD, in a clean copy of the
# tree (git archive), as a Release build with Debian's hardening flags.
#
# The version is the CMake project version, read back from the built binary's
# --version, so the package, its changelog and the program always agree.
# Depends comes from dpkg-shlibdeps on the stripped binary; the control file,
# the copyright and the prerm note live in packaging/; the changelog is written here, one
# entry for this version listing the commits. The package is built with
# dpkg-deb --root-owner-group: no root and no fakeroot needed.
# Prints the path of the .deb on stdout, and nothing else there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build}")
work=$root/build/package
"$root/scripts/install-deps.sh" package >&2  # stdout carries only the path of the .deb
umask 022

if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "package.sh: uncommitted changes are not packaged; building HEAD" >&2
fi
commit=$(git -C "$root" rev-parse HEAD)
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct HEAD)

rm -rf "$work"
mkdir -p "$work/src" "$out"
git -C "$root" archive --format=tar HEAD | tar -C "$work/src" -xf -

# Debian's hardening flags, with the build path mapped away.
eval "$(cd "$work/src" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"  # CMake reads no CPPFLAGS
# The release preset of the copy: build/release inside it.
(cd "$work/src" && cmake --preset release >/dev/null)
(cd "$work/src" && cmake --build --preset release) >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
build=$work/src/build/release
version=$("$build/host/velstrade" --version | sed -n 's/^velstrade \([0-9][0-9A-Za-z.+~]*\)$/\1/p')
[ -n "$version" ] || { echo "package.sh: cannot read the version from velstrade --version" >&2; exit 1; }

# The tree dpkg-deb packs, laid out by the CMake install rules.
stage=$work/debian/velstrade
DESTDIR=$stage cmake --install "$build" >/dev/null
bin=$stage/usr/libexec/xscreensaver/velstrade
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$bin"
gzip -9n "$stage/usr/share/man/man6/velstrade.6x" "$stage/usr/share/man/man1/velstrade-enable.1"

doc=$stage/usr/share/doc/velstrade
mkdir -p "$doc"
cp "$work/src/packaging/copyright" "$doc/copyright"
# A native package: one changelog entry for this version, from the commits.
maintainer=$(sed -n 's/^Maintainer: //p' "$work/src/packaging/control")
{
    echo "velstrade ($version) bookworm; urgency=medium"
    echo
    echo "  * Velstrade $version, built from commit ${commit:0:12}. Changes:"
    git -C "$root" log --reverse --format='%s' HEAD | while IFS= read -r subject; do
        printf '%s\n' "$subject" | fold -s -w 70 | sed -e 's/ *$//' -e '1s/^/    - /' -e '1!s/^/      /'
    done
    echo
    echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} >"$work/changelog"
gzip -9n -c "$work/changelog" >"$doc/changelog.gz"

# dpkg-shlibdeps and dpkg-gencontrol work on a debian/ folder of a source tree;
# dpkg-shlibdeps finds the package's root by its DEBIAN folder.
mkdir -p "$stage/DEBIAN"
cp "$work/src/packaging/control" "$work/debian/control"
cp "$work/changelog" "$work/debian/changelog"
(cd "$work" && dpkg-shlibdeps -Tdebian/substvars debian/velstrade/usr/libexec/xscreensaver/velstrade)
(cd "$work" && dpkg-gencontrol -pvelstrade -Tdebian/substvars -P"$stage" -v"$version")
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
    xargs -0 md5sum >DEBIAN/md5sums)
install -m 0755 "$work/src/packaging/prerm" "$stage/DEBIAN/prerm"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
find "$stage" -exec touch --no-dereference -d "@$SOURCE_DATE_EPOCH" {} +

arch=$(dpkg --print-architecture)
file=$out/velstrade_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$file" >/dev/null
grep '^Depends:' "$stage/DEBIAN/control" >&2
echo "$file"
