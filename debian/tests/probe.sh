# Sourced by the end-to-end tests: builds tests/host/screen_probe, with
# which they look at the screen, into $AUTOPKGTEST_TMP/build and sets
# $probe to it. Nothing else of the tree is built: the saver under test is
# the installed one.
cmake -S . -B "$AUTOPKGTEST_TMP/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELSTRADE_BENCH=OFF >/dev/null
cmake --build "$AUTOPKGTEST_TMP/build" --target screen_probe >/dev/null
probe=$AUTOPKGTEST_TMP/build/tests/host/screen_probe
