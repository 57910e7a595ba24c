#!/bin/sh
# Every test: the host suite, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Windows end-to-end tests under Wine.
set -e
cd "$(dirname "$0")/.."

echo "== host tests"
build/host/marlup-tests --gtest_brief=1

echo "== host tests under ASan and UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build/asan/marlup-tests --gtest_brief=1

echo "== Windows tests under Wine"
sh tests/e2e/run-wine.sh
sh tests/e2e/signed-wine.sh
sh tests/e2e/diskset-wine.sh
