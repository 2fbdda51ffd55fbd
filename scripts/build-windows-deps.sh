#!/usr/bin/env bash
# Builds the libraries the core needs on Windows (GoogleTest, libzip, libcurl
# over Schannel, libpng) from Debian 12 source packages with mingw-w64, static,
# into a cache prefix named by a hash of these scripts. zlib and the compilers
# are Debian packages (scripts/install-deps.sh). Does nothing when the prefix
# is complete. Prints the prefix on its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/windows-sources.sh
jobs=${MARROWICK_JOBS:-2}

key=$(cat scripts/build-windows-deps.sh scripts/windows-sources.sh cmake/mingw-w64.cmake |
  sha256sum | cut -c1-16)
prefix=$windows_cache/windows-deps/$key
if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

work=$windows_cache/windows-deps/work-$key
rm -rf "$work" "$prefix"
mkdir -p "$work"

# cmake_build NAME SOURCE [ARGS...]: configures, builds and installs one
# library; its output goes to a log, shown only when a step fails.
cmake_build() {
  local name=$1 src=$2
  shift 2
  local log=$work/$name.log started=$SECONDS
  {
    cmake -S "$src" -B "$work/build-$name" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@" &&
      cmake --build "$work/build-$name" -j"$jobs" &&
      cmake --install "$work/build-$name"
  } >"$log" 2>&1 || {
    tail -n 40 "$log" >&2
    echo "building $name for Windows failed (log: $log)" >&2
    exit 1
  }
  echo "$name: $((SECONDS - started)) s" >&2
}

# fetch PACKAGE: unpacks its Debian source and sets src to its folder.
fetch() { src=$(windows_fetch_source "$1" "$work/src-$1"); }

fetch googletest
cmake_build googletest "$src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

fetch libpng1.6
cmake_build libpng "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON

fetch libzip
cmake_build libzip "$src" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_DOC=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
  -DENABLE_ZSTD=OFF
# A static libzip on Windows must be declared so (or its header asks for a DLL),
# and brings zlib.
sed -i -e 's/^Cflags:\(.*\)$/Cflags:\1 -DZIP_STATIC/' -e 's/^Libs:\(.*\)$/Libs:\1 -lz/' \
  "$prefix/lib/pkgconfig/libzip.pc"

# Schannel only: certificates are checked by Windows itself.
fetch curl
cmake_build curl "$src" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF -DCURL_USE_BEARSSL=OFF \
  -DCURL_USE_WOLFSSL=OFF -DCURL_USE_NSS=OFF -DCURL_USE_GNUTLS=OFF -DCURL_USE_LIBSSH2=OFF \
  -DCURL_USE_LIBSSH=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
  -DCURL_DISABLE_LDAP=ON -DCURL_ZLIB=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none

# nlohmann/json is headers only: the Debian package's, beside the rest, so that
# the Windows build never searches the host's /usr/include.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
