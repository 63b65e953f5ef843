#!/usr/bin/env bash
# Installs what is missing, builds both trees and runs every test: the
# release build (assertions on) and the same tests under ASan + UBSan.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
jobs="$(nproc)"
# Every tree builds warning-free; here a new warning fails the run.
export QUARRO_WERROR=ON
bash "$root/scripts/build.sh" release
bash "$root/scripts/build.sh" sanitize
# The plug-in's widget library and its tests against Qt 6 too, so its sources
# stay ready for an OBS on Qt 6; nothing else of this tree is built.
qt6="$root/build/qt6"
# The list is taken whole first: grep -q leaving early would break the pipe.
qt6_targets="$(bash "$root/scripts/build.sh" qt6 help)"
if grep -q '^dockplugin_tests:' <<<"$qt6_targets"; then
  bash "$root/scripts/build.sh" qt6 dockplugin_tests
fi
status=0
echo "== release tests"
(cd "$root/build/release" && ctest --output-on-failure -j "$jobs") || status=1
echo "== sanitizer tests"
(cd "$root/build/sanitize" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -LE nosanitize) || status=1
if [ -x "$qt6/tests/dockplugin/dockplugin_tests" ]; then
  echo "== plug-in tests, Qt 6"
  (cd "$qt6" && ctest --output-on-failure -R '^dockplugin_tests$') || status=1
fi
exit $status
