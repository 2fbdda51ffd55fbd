#!/usr/bin/env bash
# Installs the Debian 12 packages the launcher needs to build, run and test.
# Does nothing when everything is already there. With --check it only says,
# by its exit status, whether something is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config clang-format
  qt6-base-dev libqt6svg6 fonts-dejavu-core
  libcurl4-openssl-dev libzip-dev nlohmann-json3-dev libpng-dev libfontconfig-dev
  libsndfile1-dev libasound2-dev alsa-utils
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev openssl ca-certificates
  xvfb xauth x11-utils xdotool openbox imagemagick curl unzip libxcb1-dev
  # The comparison benchmarks run these beside the launcher; the start-up one
  # also runs it with a session bus of its own.
  libarchive-tools rsync dbus-daemon
  # The game runs through Wine; the Wine test builds a Windows stand-in game.
  wine wine64 g++-mingw-w64-x86-64-posix
  # The core built for Windows and tested under Wine (scripts/build-windows-deps.sh).
  gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [[ ${1:-} == --check ]]; then
  ((${#missing[@]} == 0))
  exit
fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
