#!/usr/bin/env bash
# Installs what is missing, builds and runs quarro-live with the given options.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" release quarro-live
exec "$root/build/release/src/cmd/quarro-live/quarro-live" "$@"
