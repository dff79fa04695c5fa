#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Velstrade
# need, with apt-get, and only those that are missing: quiet and quick when
# everything is present. Runs apt-get through sudo when not root. Recommended
# packages come too: the XScreenSaver daemon of the end-to-end test wants its
# fonts.
set -euo pipefail

packages=(
    # build
    build-essential g++ clang cmake ninja-build pkg-config
    # libraries
    libgl-dev libglu1-mesa-dev freeglut3-dev libx11-dev libxrandr-dev libxinerama-dev libpng-dev
    # the software renderer
    libgl1-mesa-dri libglx-mesa0
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
    # a private X server and X clients for the integration tests
    xvfb xauth x11-apps x11-utils x11-xserver-utils xscreensaver
    # the GL visual helper that the XScreenSaver daemon runs for "GL:" hacks
    xscreensaver-gl
    # the Debian package: building it, checking it, a fresh root to install it
    # in, and the second locker its end-to-end test runs the saver under
    git dpkg-dev lintian mmdebstrap xsecurelock
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
