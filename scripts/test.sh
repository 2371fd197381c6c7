#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: once in a
# normal build, once built with AddressSanitizer and UndefinedBehaviorSanitizer
# (any report fails the run), then the fuzz targets, a short fault soak, and the
# Debian package built, installed, started and removed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
scripts/check-portable.sh

scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure

echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build build-sanitize
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure

echo "== fuzzing: the corpus replayed, then each target for 20 s =="
scripts/fuzz.sh 20

echo "== a 30-second fault soak, with limits =="
scripts/soak.sh 30 --ci

echo "== the Debian package: built, installed, started, removed =="
tests/package/test_package.sh
