#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for SECONDS seconds on a scratch
# copy of its seed corpus: fuzz.sh BUILD_DIR [SECONDS]. The scratch corpus is
# BUILD_DIR/fuzz-corpus/NAME; an input that fails is kept as
# BUILD_DIR/fuzz-artifacts/NAME-crash-..., and the script fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
seconds=${2:-20}
for target in "$dir"/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=$dir/fuzz-corpus/$name
    rm -rf "$corpus"
    mkdir -p "$corpus" "$dir/fuzz-artifacts"
    cp "$root/tests/fuzz/corpus/${name#fuzz_}"/* "$corpus"/ 2>/dev/null || true
    echo "fuzzing $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -rss_limit_mb=1024 -print_final_stats=0 \
        -artifact_prefix="$dir/fuzz-artifacts/$name-" "$corpus" >"$dir/fuzz-artifacts/$name.log" 2>&1 ||
        { tail -n 40 "$dir/fuzz-artifacts/$name.log"; exit 1; }
    grep -E "^#[0-9]+" "$dir/fuzz-artifacts/$name.log" | tail -n 1  # runs, coverage, features
done
