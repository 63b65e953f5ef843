#!/usr/bin/env bash
# build.sh [release|sanitize] [ninja targets...]: configures and builds one tree.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind="${1:-release}"; shift || true
case "$kind" in
  release) dir="$root/build/release"; extra=() ;;
  sanitize) dir="$root/build/sanitize"; extra=(-DQUARRO_SANITIZE=ON -DQUARRO_BENCH=OFF) ;;
  *) echo "build.sh: unknown tree $kind" >&2; exit 2 ;;
esac
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths relative to the checkout, so a fresh clone elsewhere reuses the cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${extra[@]}" >/dev/null
fi
cmake --build "$dir" -- "$@"
