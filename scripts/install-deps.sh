#!/usr/bin/env bash
# install-deps.sh [run|unit|package|all]: installs the Debian packages that a
# group of the project's commands needs, with apt-get (through sudo when not
# root), and only those that are missing: quiet and quick when everything is
# there, a line per tenth of the way through when not. The names are those
# for the release that /etc/os-release names: Debian 12 (bookworm) or 13
# (trixie).
#   run      building the saver and showing it on a private Xvfb (scripts/run.sh)
#   unit     building every test and benchmark with g++, the unit tests (test.sh --quick)
#   package  building the Debian package (scripts/package.sh): the
#            Build-Depends of debian/control, and dpkg-dev and git
#   all      everything scripts/test.sh runs (the default)
# Recommended packages come too: the XScreenSaver daemon of the end-to-end
# test wants its fonts. Anything that stops it (another release, a package
# apt cannot install) is one line on stderr, and exit status 1.
set -euo pipefail
me=install-deps.sh
elsewhere='see "On other distributions" in docs/desktops.md'
usage() { echo "usage: scripts/$me [run|unit|package|all]" >&2; exit 2; }
[ $# -le 1 ] || usage
group=${1:-all}
case $group in run | unit | package | all) ;; *) usage ;; esac

# The release, from os-release (VERSION_CODENAME, or VERSION_ID on Debian).
os_release=${VELSTRADE_OS_RELEASE:-/etc/os-release}
release=$(
    ID='' VERSION_ID='' VERSION_CODENAME='' PRETTY_NAME=''
    . "$os_release" 2>/dev/null || true
    case "$ID:${VERSION_CODENAME:-}:${VERSION_ID:-}" in
        debian:bookworm:* | debian::12) echo bookworm ;;
        debian:trixie:* | debian::13) echo trixie ;;
        *) echo "${PRETTY_NAME:-${ID:-an unknown system}}" ;;
    esac
)
# The names that differ between the releases; elsewhere the newest, to say
# what is missing.
kwin=()
case $release in
    # KWin 5.27 for its end-to-end test: a virtual KWin, its fake input
    # protocol's XML (the test's own device) and the D-Bus module of the
    # system's Python (its screenshot's pipe); Debian 12's only.
    bookworm) name="Debian 12 (bookworm)" clang_rt=libclang-rt-14-dev
        kwin=(kwin-wayland plasma-wayland-protocols python3-dbus dbus-bin) ;;
    trixie) name="Debian 13 (trixie)" clang_rt=libclang-rt-dev ;;
    *) name=$release clang_rt=libclang-rt-dev ;;
esac

# Building the saver: a C++ compiler and the Build-Depends of debian/control
# (the build tools, GL, GLU, GLUT, X11 and its extensions, libpng, and for
# the Wayland form the client library, wayland-scanner, the protocols' XML
# and EGL; the system bus library, for the rate on battery), debhelper aside, which only the package build needs. The field
# is read as dpkg reads it: its continuation lines joined, one package per
# comma, the first of alternatives, with no version, architecture or
# profile.
build_depends() {
    awk '/^[^ \t]/ { on = 0 }
         /^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, "") }
         on { text = text " " $0 }
         END { n = split(text, parts, ",")
               for (i = 1; i <= n; i++) {
                   p = parts[i]; sub(/\|.*/, "", p); gsub(/\([^)]*\)|\[[^]]*\]|<[^>]*>/, "", p)
                   gsub(/[ \t]/, "", p); if (p != "") print p } }' "$root/debian/control"
}
root=$(cd "$(dirname "$0")/.." && pwd)
control=()
while IFS= read -r p; do control+=("$p"); done < <(build_depends)
[ ${#control[@]} -gt 0 ] || { echo "$me: no Build-Depends in $root/debian/control" >&2; exit 1; }
build=(build-essential g++)
debhelper=()
for p in "${control[@]}"; do
    case $p in
        debhelper-compat) debhelper=(debhelper) ;;  # a name debhelper provides
        *) build+=("$p") ;;
    esac
done
# The software renderer, a private X server and xdpyinfo, its first client.
display=(libgl1-mesa-dri libglx-mesa0 xvfb x11-utils)
unit=(libgtest-dev libgmock-dev libbenchmark-dev)
package=("${debhelper[@]}" dpkg-dev git)
rest=(
    # clang, and libFuzzer with the sanitizers' runtimes
    clang "$clang_rt"
    # X clients for the integration tests, and the XScreenSaver daemon
    xauth x11-apps x11-xserver-utils xscreensaver
    # keyboard layouts changed under the saver
    x11-xkb-utils
    # hiding the saver's window: an X tool, a small window manager, a compositor
    xdotool openbox xcompmgr
    # a loop-mounted ext4 to freeze under the saver's stderr (mkfs.ext4, mount, fsfreeze)
    e2fsprogs mount util-linux
    # the GL visual helper that the XScreenSaver daemon runs for "GL:" hacks
    xscreensaver-gl
    # an X server with real CRTCs to turn off and on: the dummy video driver
    xserver-xorg-core xserver-xorg-video-dummy
    # checking the package, a fresh root to install it in, and the second
    # locker its end-to-end test runs the saver under
    lintian mmdebstrap xsecurelock
    # a headless Wayland compositor with Xwayland, its wallpaper and its
    # screenshot tool, for the tests of the saver on a Wayland desktop (the
    # tests make their keyboards and pointers themselves)
    sway swaybg xwayland grim
    # a compositor without the layer shell, headless
    weston
    "${kwin[@]}"
    # useradd, for the locker tests' user (a minimal Debian 13 has none)
    passwd
    # a private bus with UPower and power-profiles-daemon mocked on it
    dbus-daemon python3-dbusmock
)
case $group in
    run) packages=("${build[@]}" "${display[@]}") ;;
    unit) packages=("${build[@]}" "${unit[@]}") ;;
    package) packages=("${build[@]}" "${package[@]}") ;;
    all) packages=("${build[@]}" "${display[@]}" "${unit[@]}" "${package[@]}" "${rest[@]}") ;;
esac

# KWin's packages come without their recommended ones, which would bring a
# desktop's worth (some 800 packages, 700 MB) that its test never uses.
lean=" ${kwin[*]} "
missing=() lean_missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        if [[ "$lean" == *" $p "* ]]; then lean_missing+=("$p"); else missing+=("$p"); fi
    fi
done
every=("${missing[@]}" "${lean_missing[@]}")
[ ${#every[@]} -eq 0 ] && exit 0

case $release in
    bookworm | trixie) ;;
    *)
        echo "$me: knows the package names of Debian 12 and 13, not of $name; install ${every[*]} or what" \
            "provides them by hand ($elsewhere)" >&2
        exit 1
        ;;
esac

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null ||
        { echo "$me: installing ${every[*]} needs root, or sudo, which is not installed ($elsewhere)" >&2; exit 1; }
    # sudo clears the environment: hand apt its non-interactive front end itself.
    sudo=(sudo env DEBIAN_FRONTEND=noninteractive)
fi
export DEBIAN_FRONTEND=noninteractive
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
# failed WHAT: the one line for a step of apt's that failed, with apt's first
# error, naming the missing packages that error names (all of them if none).
failed() {
    local first named=() p
    # (with no /dev/pts, apt says it cannot write its log, and goes on)
    first=$(grep '^E: ' "$errors" | grep -v -m 1 '^E: Can not write log' || grep -m 1 . "$errors" || true)
    for p in "${batch[@]}"; do
        [[ "$first" =~ (^|[^a-z0-9.+-])"$p"([^a-z0-9.+-]|$) ]] && named+=("$p")
    done
    [ ${#named[@]} -gt 0 ] || named=("${batch[@]}")
    echo "$me: $1 ${named[*]} on $name: ${first:-apt-get failed} ($elsewhere)" >&2
    exit 1
}

echo "installing ${#every[@]} missing packages and what they need: ${every[*]}" >&2
start=$(date +%s)
echo "  reading the package lists (apt-get update)" >&2
batch=("${every[@]}")
"${sudo[@]}" apt-get update -qq 2>"$errors" >/dev/null || failed "cannot read the package lists to install"
# apt_install [APT OPTION...]: the packages of $batch, with apt's options.
apt_install() {
    uris=$("${sudo[@]}" apt-get install -y -qq "$@" --print-uris "${batch[@]}" 2>"$errors") || failed "cannot install"
    awk '$3 ~ /^[0-9]+$/ { n++; bytes += $3 }
         END { printf "  %d packages to download, %.1f MB\n", n, bytes / 1e6 }' <<<"$uris" >&2
    # apt reports its progress on a status descriptor, here 3, made inside the
    # sudo (which passes no descriptors but 0-2 on) from its standard output;
    # apt's own output, and that of the packages' set-up scripts, is dropped
    # (with the status on standard output, set-up scripts find theirs closed,
    # and ca-certificates' fails). Show a line every tenth of the way through
    # the download and through the unpacking and set-up, and drop the rest.
    "${sudo[@]}" sh -c 'exec "$@" 3>&1 >/dev/null' sh apt-get install -y -qq -o APT::Status-Fd=3 "$@" "${batch[@]}" \
        2>"$errors" | awk -F: '
        $1 == "dlstatus" || $1 == "pmstatus" {
            stage = $1 == "dlstatus" ? "downloading" : "unpacking and setting up"
            step = int($3 / 10)
            if (stage != last || step > shown) {
                printf "  %s: %d%% (%s)\n", stage, $3, $4 > "/dev/stderr"
                fflush("/dev/stderr")
                last = stage; shown = step
            }
        }' || failed "could not install"
}
if [ ${#missing[@]} -gt 0 ]; then
    batch=("${missing[@]}")
    apt_install
fi
if [ ${#lean_missing[@]} -gt 0 ]; then
    batch=("${lean_missing[@]}")
    echo "  without their recommended packages: ${batch[*]}" >&2
    apt_install --no-install-recommends
fi
echo "  installed in $(( $(date +%s) - start )) s" >&2
