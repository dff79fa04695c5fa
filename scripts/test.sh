#!/usr/bin/env bash
# Sets up and runs every test: installs what is missing, builds with g++ and
# with clang, runs the tests of each on a private Xvfb, then the tests again
# under AddressSanitizer + UndefinedBehaviorSanitizer, then a short fuzzing run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
# The XScreenSaver end-to-end test runs the daemon as this unprivileged user:
# the daemon launches no hacks as root.
if [ "$(id -u)" -eq 0 ] && ! id velstrade-e2e >/dev/null 2>&1; then
    useradd --system --create-home --shell /usr/sbin/nologin velstrade-e2e
fi
. "$root/scripts/xvfb.sh"
start_xvfb

jobs=$(nproc)
build() {  # build DIR CC CXX [cmake options]
    local dir=$1 cc=$2 cxx=$3
    shift 3
    cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}
run_tests() {
    ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 300
}

build build/gcc gcc g++
run_tests build/gcc
build build/clang clang clang++
run_tests build/clang
export ASAN_OPTIONS=abort_on_error=0:detect_leaks=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build build/asan clang clang++ -DVELSTRADE_SANITIZE=ON -DVELSTRADE_BENCH=OFF
run_tests build/asan

build build/fuzz clang clang++ -DVELSTRADE_FUZZ=ON -DVELSTRADE_TESTS=OFF -DVELSTRADE_BENCH=OFF
"$root/scripts/fuzz.sh" build/fuzz 20

# The Debian package, once per run: build, lintian, install in a new Debian 12
# root, and both locker tests on the packaged binary.
"$root/scripts/test-package.sh" build/gcc/tests/host/screen_probe
