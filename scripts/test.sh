#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: once in a
# normal build, once built with AddressSanitizer and UndefinedBehaviorSanitizer
# (any report fails the run), then the fuzz targets, short soaks of the window, of
# the watch as a service and of the watch serving Modbus TCP, and the Debian packages
# built, installed, started and removed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
scripts/check-portable.sh

scripts/check-layers.sh

# The tests share nothing (each its own ports, displays and folders): they run side by
# side, as many as the machine has cores (8 at most, as they were tried), most of their
# time spent waiting on lines.
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
scripts/build.sh sanitize
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "== fuzzing: the corpus replayed, then each target for 20 s =="
scripts/fuzz.sh 20

echo "== a 30-second fault soak, with limits =="
scripts/soak.sh 30 --ci

echo "== a 60-second soak of the watch as a service: broker, line and reloads =="
scripts/soak-service.sh 1

echo "== the watch serving 2,000 Modbus TCP requests beside its own, clients misbehaving =="
scripts/soak-serve.sh 2000

echo "== the Debian packages: built, installed, started, removed =="
# The programs the tests ran, packaged, rather than built again for the package.
tests/package/test_package.sh build
