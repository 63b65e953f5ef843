#!/usr/bin/env bash
# build.sh [release|sanitize|qt6] [ninja targets...]: configures and builds one tree.
# QUARRO_WERROR=ON (or OFF) in the environment sets whether warnings fail the
# build; a tree configured before with the other value is configured again,
# since the configure step otherwise runs only for a new tree.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind="${1:-release}"; shift || true
case "$kind" in
  release) dir="$root/build/release"; extra=() ;;
  sanitize) dir="$root/build/sanitize"; extra=(-DQUARRO_SANITIZE=ON -DQUARRO_BENCH=OFF) ;;
  # The plug-in's widget library and its tests against Qt 6 (see src/dockplugin).
  qt6) dir="$root/build/qt6"; extra=(-DQUARRO_DOCK_QT=6 -DQUARRO_BENCH=OFF) ;;
  *) echo "build.sh: unknown tree $kind" >&2; exit 2 ;;
esac
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths relative to the checkout, so a fresh clone elsewhere reuses the cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
configure=0
[ -f "$dir/build.ninja" ] || configure=1
if [ -n "${QUARRO_WERROR:-}" ]; then
  extra+=(-DQUARRO_WERROR="$QUARRO_WERROR")
  grep -qx "QUARRO_WERROR:BOOL=$QUARRO_WERROR" "$dir/CMakeCache.txt" 2>/dev/null || configure=1
fi
if [ "$configure" = 1 ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${extra[@]}" >/dev/null
fi
cmake --build "$dir" -- "$@"
