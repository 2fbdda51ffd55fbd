#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
# Test files beside each other, as many as there are cores up to four (two at
# least); what they share (the stand-in game, X servers, Wine) is locked.
jobs=$(nproc)
jobs=${MARROWICK_JOBS:-$((jobs < 2 ? 2 : jobs > 4 ? 4 : jobs))}
ctest --preset dev -j"$jobs"
# Then the core for Windows, under Wine.
bash scripts/test-windows.sh
