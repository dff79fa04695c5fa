#!/usr/bin/env bash
# install_deps_test.sh SOURCE_DIR: scripts/install-deps.sh against stand-ins
# for dpkg-query, apt-get and sudo, on made-up os-release files: which
# package names each release and group asks apt for, and the one line (and
# status 1) for another release or a package apt cannot install, with no
# progress line after it. Nothing is installed; each case is a row of named
# fields.
set -euo pipefail
deps=$(realpath "$1")/scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shims=$work/bin
mkdir -p "$shims"

# dpkg-query -W -f=... NAME: installed when NAME is in $work/installed.
cat >"$shims/dpkg-query" <<'SHIM'
#!/bin/sh
for last; do :; done
grep -qx -- "$last" "$SHIM_WORK/installed" 2>/dev/null || exit 1
echo "install ok installed"
SHIM
# apt-get: writes its arguments to $work/apt.log; $work/apt says how it
# behaves: "ok", "no NAME" (no such package) or "no-lists" (update fails).
cat >"$shims/apt-get" <<'SHIM'
#!/bin/bash
echo "$*" >>"$SHIM_WORK/apt.log"
read -r mode name <"$SHIM_WORK/apt"
names=()
for a; do case $a in -* | install | update) ;; *) names+=("$a") ;; esac; done
case $mode:$1 in
    no-lists:update) echo "E: Failed to fetch the package lists" >&2; exit 100 ;;
    *:update) exit 0 ;;
    no:install)
        for n in "${names[@]}"; do
            [ "$n" = "$name" ] && { echo "E: Unable to locate package $name" >&2; exit 100; }
        done ;;
esac
for n in "${names[@]}"; do
    case " $* " in
        *" --print-uris "*) echo "'http://mirror/$n.deb' ${n}_1_amd64.deb 2000000 SHA256:0" ;;
        *Status-Fd=3*) echo "pmstatus:$n:100:Installed $n" >&3 ;;
        *) echo "apt-get: no status descriptor" >&2; exit 100 ;;
    esac
done
SHIM
printf '#!/bin/sh\nexec "$@"\n' >"$shims/sudo"
chmod +x "$shims"/*

osrelease() {  # osrelease NAME: the os-release file of that made-up system
    case $1 in
        bookworm) printf 'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nID=debian\nVERSION_ID="12"\nVERSION_CODENAME=bookworm\n' ;;
        trixie) printf 'PRETTY_NAME="Debian GNU/Linux 13 (trixie)"\nID=debian\nVERSION_ID="13"\nVERSION_CODENAME=trixie\n' ;;
        trixie-no-codename) printf 'ID=debian\nVERSION_ID="13"\n' ;;
        ubuntu) printf 'PRETTY_NAME="Ubuntu 24.04 LTS"\nID=ubuntu\nVERSION_ID="24.04"\nVERSION_CODENAME=noble\n' ;;
        none) ;;
    esac
}

fail=0
# row name=CASE os=RELEASE group=GROUP installed="NAMES" apt=MODE status=N
#     asks="NAMES" (all in the install) skips="NAMES" (none of them asked for)
#     says=REGEX (the last line of stderr) lines=N (of stderr, when set)
#     lean="NAMES" (asked for in an install without recommended packages, and
#     in no other)
row() {
    local name="" os="" group="" installed="" apt=ok status=0 asks="" skips="" says="" lines="" lean="" field got=0 n
    for field; do local "$field"; done
    osrelease "$os" >"$work/os-release"
    printf '%s\n' $installed >"$work/installed"
    echo "$apt" >"$work/apt"
    : >"$work/apt.log"
    PATH=$shims:$PATH SHIM_WORK=$work VELSTRADE_OS_RELEASE=$work/os-release \
        "$deps" ${group:+"$group"} >"$work/out" 2>"$work/err" || got=$?
    local install
    install=$(grep '^install -y -qq -o APT::Status-Fd=' "$work/apt.log" || true)
    bad() { echo "FAIL ($name): $*"; echo "--- stderr:"; cat "$work/err"; fail=1; }
    [ "$got" -eq "$status" ] || bad "exit status $got, not $status"
    for n in $asks; do [[ " $install " == *" $n "* ]] || bad "apt was not asked for $n: $install"; done
    for n in $skips; do [[ " $install " != *" $n "* ]] || bad "apt was asked for $n: $install"; done
    local plain without
    plain=$(grep -v -- '--no-install-recommends' <<<"$install" || true)
    without=$(grep -- '--no-install-recommends' <<<"$install" || true)
    for n in $lean; do
        [[ " $without " == *" $n "* ]] || bad "$n was not asked for without recommended packages: $install"
        [[ " $plain " != *" $n "* ]] || bad "$n was asked for with recommended packages: $plain"
    done
    [ -z "$says" ] || tail -n 1 "$work/err" | grep -Eq -- "$says" || bad "last line is not /$says/: $(tail -n 1 "$work/err")"
    [ -z "$lines" ] || [ "$(grep -c '' "$work/err")" -eq "$lines" ] || bad "$(grep -c '' "$work/err") lines, not $lines"
    [ ! -s "$work/out" ] || bad "wrote to stdout: $(cat "$work/out")"
}

other='see "On other distributions" in docs/desktops\.md\)$'
row name=bookworm-all os=bookworm group=all status=0 \
    asks="libclang-rt-14-dev clang libglut-dev xvfb libgtest-dev sway passwd" skips="libclang-rt-dev" \
    lean="kwin-wayland plasma-wayland-protocols python3-dbus" says='^  installed in [0-9]+ s$'
row name=trixie-all-by-default os=trixie status=0 asks="libclang-rt-dev clang passwd mmdebstrap" \
    skips="libclang-rt-14-dev kwin-wayland" says='^  installed in'
row name=trixie-by-version-id os=trixie-no-codename group=all status=0 asks="libclang-rt-dev"
row name=run-only-what-running-needs os=trixie group=run status=0 \
    asks="g++ cmake ninja-build libglut-dev libpng-dev libgl1-mesa-dri xvfb x11-utils" \
    skips="clang libclang-rt-dev libgtest-dev sway xwayland lintian mmdebstrap xsecurelock xscreensaver dpkg-dev debhelper"
row name=unit-for-the-quick-tests os=bookworm group=unit status=0 asks="g++ libgtest-dev libgmock-dev libbenchmark-dev" \
    skips="xvfb clang sway"
row name=package-build os=bookworm group=package status=0 asks="debhelper dpkg-dev git g++ cmake libegl-dev" \
    skips="xvfb lintian debhelper-compat"
row name=only-the-missing os=bookworm group=run installed="g++ cmake xvfb" status=0 asks="ninja-build" skips="g++ cmake xvfb"
row name=nothing-missing os=ubuntu group=package status=0 lines=0 \
    installed="build-essential g++ cmake ninja-build pkgconf libgl-dev libglu1-mesa-dev libglut-dev libx11-dev
               libxrandr-dev libxinerama-dev libxext-dev libpng-dev libwayland-dev wayland-protocols libegl-dev
               libsystemd-dev debhelper git dpkg-dev"
row name=another-system os=ubuntu group=run installed="g++" status=1 lines=1 \
    says="not of Ubuntu 24.04 LTS; install build-essential cmake .* x11-utils or what provides them by hand \($other"
row name=no-os-release os=none group=run status=1 lines=1 says="not of an unknown system; .*$other"
row name=no-such-package os=trixie group=all apt="no libclang-rt-dev" status=1 \
    says="^install-deps.sh: cannot install libclang-rt-dev on Debian 13 \(trixie\): E: Unable to locate package libclang-rt-dev \($other"
row name=no-package-lists os=bookworm group=run apt="no-lists" status=1 \
    says="^install-deps.sh: cannot read the package lists to install .*: E: Failed to fetch the package lists \($other"
row name=bad-group os=bookworm group=everything status=2 lines=1 says='^usage: '
# The build's names come from debian/control's Build-Depends as dpkg reads
# them: a copy of the script beside a made-up control file with continuation
# lines, versions, architectures, profiles and alternatives.
mkdir -p "$work/tree/scripts" "$work/tree/debian"
cp "$deps" "$work/tree/scripts/install-deps.sh"
cat >"$work/tree/debian/control" <<'CONTROL'
Source: made-up
Build-Depends: debhelper-compat (= 13), cmake (>= 3.16),
 libfoo-dev [amd64] <!nocheck>, libbar-dev | libbar2-dev,
               libbaz-dev
Standards-Version: 4.6.2

Package: made-up
Depends: libnot-a-build-dep1
CONTROL
deps=$work/tree/scripts/install-deps.sh
row name=control-fields os=bookworm group=package status=0 \
    asks="debhelper cmake libfoo-dev libbar-dev libbaz-dev g++ dpkg-dev" \
    skips="libbar2-dev debhelper-compat libnot-a-build-dep1 13 libglut-dev"
row name=control-no-debhelper-for-run os=bookworm group=run status=0 asks="cmake libbaz-dev xvfb" skips="debhelper"
[ $fail -eq 0 ] && echo "ok: install-deps.sh asks for each release's names, by group, and fails in one line"
exit $fail
