#!/usr/bin/env bash
# Makes Marrowick-windows.zip: the launcher built for 64-bit Windows with its Qt
# and compiler runtime DLLs, the Windows platform plugin and the data files.
# Qt for Windows is built once from the Debian source (about an hour on two
# busy cores) and kept in the cache; later runs rebuild only the launcher.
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
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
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

deps=$(bash scripts/build-windows-deps.sh | tail -n 1)

# The launcher, against that Qt, sharing one compiler runtime with its DLLs.
build=$root/build/windows-package
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DMARROWICK_STATIC_RUNTIME=OFF \
  -DMARROWICK_TESTS=OFF -DMARROWICK_BENCH=OFF \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(gcc -print-multiarch)/cmake \
  -DCMAKE_PREFIX_PATH="$qt_prefix;$deps" -DCMAKE_FIND_ROOT_PATH="$qt_prefix;$deps" \
  -DZLIB_USE_STATIC_LIBS=ON >"$build/configure.log" 2>&1 || {
  tail -n 40 "$build/configure.log" >&2
  exit 1
}
cmake --build "$build" -j"$jobs" --target marrowick

# The zip players unzip, laid out by the install rules (cmake/package.cmake):
# Marrowick.exe, the DLLs it loads, the Qt plugins it needs, the data.
mkdir -p "$out"
rm -rf "$out/Marrowick" "$out/Marrowick-windows.zip"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$build/cpack.log" 2>&1 || {
  tail -n 40 "$build/cpack.log" >&2
  exit 1
}
mv "$out/Marrowick.zip" "$out/Marrowick-windows.zip"
rm -rf "$out/_CPack_Packages"
stage=$out/Marrowick
(cd "$out" && unzip -q Marrowick-windows.zip)
echo "Made $out/Marrowick-windows.zip:"
ls "$stage"
for f in Marrowick.exe platforms/qwindows.dll imageformats/qico.dll Qt6Core.dll Qt6Widgets.dll \
         libstdc++-6.dll loading.png; do
  [[ -f $stage/$f ]] || { echo "the zip lacks $f" >&2; exit 1; }
done

# Played under Wine as a player would: a slot made, the stand-in game run on
# it and killed, its saves in the slot; screenshots of the main window beside
# the zip.
bash scripts/smoke-windows-package.sh "$stage" "$out/Marrowick-windows.png"
