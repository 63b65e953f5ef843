#!/usr/bin/env bash
# Installs what is missing, builds both trees and runs every test: the
# release build (assertions on) and the same tests under ASan + UBSan.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
jobs="$(nproc)"
bash "$root/scripts/build.sh" release
bash "$root/scripts/build.sh" sanitize
status=0
echo "== release tests"
(cd "$root/build/release" && ctest --output-on-failure -j "$jobs") || status=1
echo "== sanitizer tests"
(cd "$root/build/sanitize" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -LE nosanitize) || status=1
exit $status
