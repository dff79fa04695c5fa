#!/usr/bin/env bash
# The long soak of the simulation: many seeds for many frames under
# AddressSanitizer and UndefinedBehaviorSanitizer, checking after every frame
# that every car stands on its road. soak.sh [SEEDS] [FRAMES] [FIRST_SEED]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seeds=${1:-64}
frames=${2:-200000}
first=${3:-1}
cmake --preset soak >/dev/null
cmake --build --preset soak
export ASAN_OPTIONS=abort_on_error=0:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build/soak/tests/sim/sim_soak "$seeds" "$frames" "$first"
