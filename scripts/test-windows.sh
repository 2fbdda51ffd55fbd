#!/usr/bin/env bash
# Builds the core and its tests for Windows with mingw-w64 and runs them under
# Wine, in a Wine prefix of the build folder's own, with no display needed.
# The Windows libraries are built once and cached (scripts/build-windows-deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

started=$SECONDS
MARROWICK_WINDOWS_DEPS=$(bash scripts/build-windows-deps.sh | tail -n 1)
export MARROWICK_WINDOWS_DEPS
echo "Windows libraries ready in $((SECONDS - started)) s: $MARROWICK_WINDOWS_DEPS"

started=$SECONDS
cmake --preset windows-tests >/dev/null
cmake --build --preset windows-tests -j"${MARROWICK_JOBS:-2}"
echo "Windows test build: $((SECONDS - started)) s"

started=$SECONDS
env -u DISPLAY ctest --preset windows-tests -j"${MARROWICK_JOBS:-2}"
echo "Windows tests under Wine: $((SECONDS - started)) s"
