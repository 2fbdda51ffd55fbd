#!/usr/bin/env bash
# Makes Marrowick-windows.zip: the launcher built for 64-bit Windows with its Qt
# and compiler runtime DLLs, the Windows platform plugin and the data files.
# Qt for Windows is built once from the Debian source (about half an hour on
# one core) and kept in the cache; later runs rebuild only the launcher.
# Usage: scripts/package-windows.sh [output folder]   (default: build/windows-package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/windows-package}")
cd "$root"
source scripts/windows-sources.sh
jobs=${MARROWICK_JOBS:-2}

bash scripts/install-deps.sh

# qtbase only, and only what the launcher uses. Debian's source lacks the
# third-party Wintab headers, which the Windows plugin needs for tablet events.
qt_args=(
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(gcc -print-multiarch)/cmake
  -DCMAKE_BUILD_TYPE=Release
  -DMARROWICK_STATIC_RUNTIME=OFF
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF
)
qt_key=$(cat <(printf '%s\n' qt6-base "${qt_args[@]}") cmake/mingw-w64.cmake | sha256sum | cut -c1-16)
qt_prefix=$windows_cache/windows-qt/$qt_key

build_qt() {
  local work=$windows_cache/windows-qt/work-$qt_key
  rm -rf "$work" "$qt_prefix"
  local src
  src=$(windows_fetch_source qt6-base "$work/src")
  echo "Building Qt for Windows in $work (log: $work/build.log)"
  cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$qt_prefix" "${qt_args[@]}" >"$work/configure.log" 2>&1 || {
    tail -n 40 "$work/configure.log" >&2
    return 1
  }
  cmake --build "$work/build" -j"$jobs" >"$work/build.log" 2>&1 || {
    tail -n 40 "$work/build.log" >&2
    return 1
  }
  cmake --install "$work/build" >"$work/install.log" 2>&1
  touch "$qt_prefix/.complete"
  rm -rf "$work"
}

if [[ ! -f $qt_prefix/.complete ]]; then
  build_qt
fi
[[ ${MARROWICK_QT_ONLY:-} ]] && exit 0

# The launcher itself builds for Windows once platform/ has its Windows side;
# the launcher build and the zip are not written yet.
echo "Qt for Windows is ready in $qt_prefix; the launcher build and the zip are not done yet" >&2
exit 1
