# Sourced by the benchmark scripts, after they cd to the checkout ($root):
# bench_build [--quiet] TARGET... installs what is missing
# (scripts/install-deps.sh; --quiet: without its output), builds the saver
# and TARGETs in the `bench` preset (Release, build/bench) and loads
# scripts/xvfb.sh for start_xvfb. The saver runs find no system bus: a laptop
# on battery would pace it at half the rate (bench/power_bench.sh gives it a
# bus of its own).
export DBUS_SYSTEM_BUS_ADDRESS=unix:abstract=/velstrade-bench/no-system-bus
bench_build() {
    if [ "${1:-}" = --quiet ]; then
        shift
        "$root/scripts/install-deps.sh" >/dev/null
    else
        "$root/scripts/install-deps.sh"
    fi
    cmake --preset bench >/dev/null
    cmake --build --preset bench --target velstrade "$@" >/dev/null
    . "$root/scripts/xvfb.sh"
}
