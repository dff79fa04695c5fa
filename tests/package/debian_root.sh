# Sourced by the tests that run in a brand-new Debian root (install_test.sh,
# release_test.sh), with $cache set to the folder that keeps the roots:
#   debian_root_check            exits 77 (skip) saying why where this machine
#                                cannot make a root: not root, no mount and
#                                PID namespaces, no mmdebstrap (in CI: fails)
#   debian_root_unpack RELEASE   a new copy of a minimal root of RELEASE
#                                (mmdebstrap --variant=apt, made once and
#                                cached as a tar in $cache) in $root, with
#                                the host's resolv.conf; removed at exit
#   debian_root_run COMMAND...   runs COMMAND in it as root, with its own
#                                /proc and /dev/shm, the host's /dev and
#                                /dev/pts, a bare environment
# Needs unshare and chroot (util-linux, coreutils) and mmdebstrap.

debian_root_skip() { echo "SKIP: $*"; exit 77; }

debian_root_check() {
    [ "$(id -u)" -eq 0 ] || debian_root_skip "making a Debian root needs root (mmdebstrap, unshare, chroot)"
    command -v unshare >/dev/null && command -v chroot >/dev/null || debian_root_skip "unshare or chroot is missing"
    # The root's mounts must stay in a namespace of their own. unshare makes
    # every mount private there; inside a chroot (as in CI) it cannot, since
    # "/" is no mount point. There it may leave them as they are, but only
    # when no mount in sight propagates to or from another namespace.
    debian_root_propagation=private
    if ! unshare --mount --propagation private true 2>/dev/null; then
        if [ -r /proc/self/mountinfo ] && ! grep -qE ' (shared|master):' /proc/self/mountinfo; then
            debian_root_propagation=unchanged
        else
            debian_root_skip "unshare cannot make the mounts of a new mount namespace private here, so this cannot make a root"
        fi
    fi
    local probe
    probe=$(mktemp -d)
    if ! unshare --mount --pid --fork --kill-child --propagation $debian_root_propagation \
            sh -c "mount -t proc proc '$probe' && mount -t tmpfs tmpfs '$probe'" 2>/dev/null; then
        rmdir "$probe"
        debian_root_skip "this machine cannot mount in a new mount and PID namespace (unshare), so it cannot make a root"
    fi
    rmdir "$probe"
    if ! command -v mmdebstrap >/dev/null; then
        echo "mmdebstrap is not installed (scripts/install-deps.sh installs it)"
        [ "${CI:-}" = true ] && exit 1
        exit 77
    fi
}

# The root's mounts live in the namespace of debian_root_run and end with
# it: nothing of the host is mounted in here any more when this deletes it.
# Should a mount show up here all the same, the root stays, as deleting it
# would reach into the host's /dev.
debian_root_remove() {
    if grep -qF " $root/" /proc/self/mountinfo 2>/dev/null; then
        echo "FAIL: something is still mounted under $root; left it in place"
        exit 1
    fi
    rm -rf "$root"
    # Run through sudo: the cache in the user's build folder stays the user's.
    if [ -n "${SUDO_UID:-}" ] && [ "$(stat -c %u "$(dirname "$cache")")" = "$SUDO_UID" ]; then
        chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$cache"
    fi
}

debian_root_unpack() {
    local release=$1 base part
    mkdir -p "$cache"
    base=$cache/$release-apt.tar
    if [ ! -s "$base" ]; then
        echo "making a minimal Debian $release root (once; cached in $base)"
        part=$cache/building-$release.tar  # mmdebstrap picks the format from the name
        if ! mmdebstrap --variant=apt "$release" "$part" >"$cache/mmdebstrap-$release.log" 2>&1; then
            tail -n 20 "$cache/mmdebstrap-$release.log"
            echo "FAIL: mmdebstrap could not make the root (log: $cache/mmdebstrap-$release.log)"
            rm -f "$part"
            exit 1
        fi
        mv "$part" "$base"
    fi
    root=$(mktemp -d "$cache/root.XXXXXX")
    trap debian_root_remove EXIT
    tar -C "$root" -xf "$base"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
}

debian_root_run() {
    ROOT=$root unshare --mount --pid --fork --kill-child --propagation $debian_root_propagation bash -c '
        mount -t proc proc "$ROOT/proc" && mount --bind /dev "$ROOT/dev" || exit 3
        # apt logs through a terminal of its own; without one it says so and goes on.
        mount --bind /dev/pts "$ROOT/dev/pts" 2>/dev/null || true
        # POSIX shared memory (shm_open), which a compositor allocates its
        # buffers in: a /dev/shm of its own, gone with the namespace.
        mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$ROOT/dev/shm" || exit 3
        exec chroot "$ROOT" /usr/bin/env -i HOME=/root LANG=C.UTF-8 CI="${CI:-}" \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
    ' bash "$@" </dev/null
}
