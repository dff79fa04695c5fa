#!/usr/bin/env bash
# Sets up and runs every test: installs what is missing, builds with g++ and
# with clang, runs the tests of each on a private Xvfb, then the tests again
# under AddressSanitizer + UndefinedBehaviorSanitizer, then a short fuzzing run.
# The builds are the configure presets of CMakePresets.json (build/PRESET),
# which make warnings errors. Each unit suite also runs whole in a random
# order (ctest's NAME_shuffled; gtest prints the seed).
#
# scripts/test.sh --quick: the g++ build and its unit tests only (ctest -L
# unit), with no X server: the loop to run while editing. It installs only
# what those need (install-deps.sh unit); the whole run installs everything
# (install-deps.sh all).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
quick=false
case "${1:-}" in
    "") ;;
    --quick) quick=true ;;
    *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
if $quick; then "$root/scripts/install-deps.sh" unit; else "$root/scripts/install-deps.sh" all; fi

jobs=$(nproc)
build() {  # build PRESET: configure and build build/PRESET
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}
run_tests() {  # run_tests DIR [ctest options]: the tests, then why each skipped one skipped
    local dir=$1 status=0
    shift
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 "$@" 2>&1 |
        tee "$dir/ctest-output.txt" || status=$?
    say_skips "$dir"
    return $status
}
# say_skips DIR: a line for each test that ctest lists as skipped, with the
# reason from its output in ctest's log: a Google Test's "Skipped" message,
# or the last line a script printed before its exit 77 (most need root, or a
# display; see docs/testing.md).
say_skips() {
    local dir=$1
    grep -E '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$dir/ctest-output.txt" |
        sed -E 's/^[[:space:]]+[0-9]+ - (.*) \(Skipped\)$/\1/' >"$dir/ctest-skipped.txt" || true
    [ -s "$dir/ctest-skipped.txt" ] || return 0
    echo "skipped, and why:"
    awk 'NR == FNR { wanted[$0] = 1; next }
         /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); out = 0; why = ""; last = ""; next }
         /^Output:$/ { out = 1; grab = 0; next }
         out && /^<end of output>$/ {
             out = 0
             if (name in wanted) printf "  %s: %s\n", name, why != "" ? why : last
             next
         }
         out && grab && /^\[  SKIPPED \]/ { grab = 0; next }
         out && grab { why = why (why == "" ? "" : " ") $0; next }
         out && /: Skipped$/ { grab = 1; next }
         out && NF && !/^-+$/ { last = $0 }' "$dir/ctest-skipped.txt" "$dir/Testing/Temporary/LastTest.log"
}

if $quick; then
    build gcc
    run_tests build/gcc -L '^unit$'
    exit 0
fi

# The locker tests run as this unprivileged user: the lockers launch no
# hacks as root.
if [ "$(id -u)" -eq 0 ] && ! id velstrade-e2e >/dev/null 2>&1; then
    echo "creating the system user velstrade-e2e (no login shell): the locker tests run as it," \
        "because the lockers launch no hacks as root; userdel -r velstrade-e2e removes it"
    useradd --system --create-home --shell /usr/sbin/nologin velstrade-e2e
fi
. "$root/scripts/xvfb.sh"
start_xvfb

build gcc
run_tests build/gcc
build clang
run_tests build/clang
# intercept_tls_get_addr=0: the leak checker of Debian 12's clang (14) finds
# a thread's dynamic TLS by guessing a header in front of each block, which
# glibc has not written since 2.25; a block that happens to start 16 bytes
# into a page (about one in 256) hands it a range near address 0, and its
# tracer crashes at the program's exit ("Tracer caught signal 11"). Those
# blocks are malloc'd now and reached from the thread's TLS through glibc's
# own table, so without the guess the check sees no less.
export ASAN_OPTIONS=abort_on_error=0:detect_leaks=1:intercept_tls_get_addr=0
export LSAN_OPTIONS=print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build asan
run_tests build/asan

build fuzz
run_tests build/fuzz  # the build itself: the fuzzed code is instrumented
"$root/scripts/fuzz.sh" build/fuzz 20

# The Debian package, once per run: build, lintian, install in a new Debian 12
# root, and both locker tests on the packaged binary.
"$root/scripts/test-package.sh" build/gcc/tests/host/screen_probe
