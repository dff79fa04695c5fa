#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Velstrade
# need, with apt-get, and only those that are missing: quiet and quick when
# everything is present, a line per tenth of the way through when not. Runs apt-get through sudo when not root. Recommended
# packages come too: the XScreenSaver daemon of the end-to-end test wants its
# fonts.
set -euo pipefail

packages=(
    # build
    build-essential g++ clang cmake ninja-build pkg-config
    # libraries
    libgl-dev libglu1-mesa-dev freeglut3-dev libx11-dev libxrandr-dev libxinerama-dev libxext-dev libpng-dev
    # the software renderer
    libgl1-mesa-dri libglx-mesa0
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
    # a private X server and X clients for the integration tests
    xvfb xauth x11-apps x11-utils x11-xserver-utils xscreensaver
    # hiding the saver's window: an X tool, a small window manager, a compositor
    xdotool openbox xcompmgr
    # a loop-mounted ext4 to freeze under the saver's stderr (mkfs.ext4, mount, fsfreeze)
    e2fsprogs mount util-linux
    # the GL visual helper that the XScreenSaver daemon runs for "GL:" hacks
    xscreensaver-gl
    # an X server with real CRTCs to turn off and on: the dummy video driver
    xserver-xorg-core xserver-xorg-video-dummy
    # the Debian package: building it, checking it, a fresh root to install it
    # in, and the second locker its end-to-end test runs the saver under
    git dpkg-dev lintian mmdebstrap xsecurelock
    # a headless Wayland compositor with Xwayland, and its screenshot tool,
    # for the test of the saver on a Wayland desktop
    sway xwayland grim
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
# sudo clears the environment: hand apt its non-interactive front end itself.
[ "$(id -u)" -eq 0 ] || sudo=(sudo env DEBIAN_FRONTEND=noninteractive)
echo "installing ${#missing[@]} missing packages and what they need: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
start=$(date +%s)
echo "  reading the package lists (apt-get update)" >&2
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --print-uris "${missing[@]}" | awk '
    $3 ~ /^[0-9]+$/ { n++; bytes += $3 }
    END { printf "  %d packages to download, %.1f MB\n", n, bytes / 1e6 > "/dev/stderr" }'
# apt reports its progress on a status descriptor, here its standard output
# (sudo passes no others on); show a line every tenth of the way through the
# download and through the unpacking and set-up, and drop the rest.
"${sudo[@]}" apt-get install -y -qq -o APT::Status-Fd=1 "${missing[@]}" | awk -F: '
    $1 == "dlstatus" || $1 == "pmstatus" {
        stage = $1 == "dlstatus" ? "downloading" : "unpacking and setting up"
        step = int($3 / 10)
        if (stage != last || step > shown) {
            printf "  %s: %d%% (%s)\n", stage, $3, $4 > "/dev/stderr"
            fflush("/dev/stderr")
            last = stage; shown = step
        }
    }'
echo "  installed in $(( $(date +%s) - start )) s" >&2
