#!/usr/bin/env bash
# Installs the Debian 12 packages the launcher needs to build, run and test.
# Does nothing when everything is already there. With --check it only says,
# by its exit status, whether something is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config clang-format
  qt6-base-dev libqt6svg6 fonts-dejavu-core
  libcurl4-openssl-dev libzip-dev libdeflate-dev nlohmann-json3-dev libpng-dev libfontconfig-dev
  libsndfile1-dev libasound2-dev alsa-utils
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev openssl ca-certificates
  xvfb xauth x11-utils xdotool openbox imagemagick curl unzip libxcb1-dev
  # The comparison benchmarks run these beside the launcher; the start-up one
  # also runs it with a session bus of its own.
  libarchive-tools rsync dbus-daemon
  # A screen reader's view of the launcher, read through AT-SPI by a test.
  at-spi2-core python3-pyatspi
  # The game runs through Wine; the Wine test builds a Windows stand-in game.
  wine wine64 g++-mingw-w64-x86-64-posix
  # The core built for Windows and tested under Wine (scripts/build-windows-deps.sh).
  gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev
)

# A static 32-bit x86 program that only exits with 42: its ELF header, one
# loadable segment, then mov $1,%eax; mov $42,%ebx; int $0x80.
i386_probe='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'
i386_probe+='\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'
i386_probe+='\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00'
i386_probe+='\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08'
i386_probe+='\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00'
i386_probe+='\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80'

# Whether this kernel runs 32-bit x86 programs, which the 32-bit Wine needs.
# Some kernels are built without that or have it turned off ("32-bit
# emulation disabled"); there, with wine32 installed, Debian's `wine` picks
# the 32-bit loader and runs nothing at all. The only sure answer is running
# one; a folder mounted noexec is passed over, as a script there cannot run
# either.
kernel_runs_32_bit() {
  local base dir rc
  for base in "${TMPDIR:-/tmp}" /var/tmp "$HOME"; do
    dir=$(mktemp -d "$base/marrowick-probe.XXXXXX" 2>/dev/null) || continue
    printf '#!/bin/sh\nexit 42\n' >"$dir/script"
    printf "$i386_probe" >"$dir/probe"
    chmod +x "$dir/script" "$dir/probe"
    rc=0
    "$dir/script" 2>/dev/null || rc=$?
    if ((rc == 42)); then
      rc=0
      "$dir/probe" 2>/dev/null || rc=$?
      rm -rf "$dir"
      return $((rc == 42 ? 0 : 1))
    fi
    rm -rf "$dir"
  done
  return 1
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

main() {
  # The game's Windows builds are 32-bit programs: the 32-bit Wine where the
  # kernel can run it, on a 64-bit PC.
  if [[ $(dpkg --print-architecture) != amd64 ]]; then
    echo "Leaving out the 32-bit Wine (wine32:i386): it is for 64-bit PCs (amd64) only."
  elif kernel_runs_32_bit; then
    packages+=(wine32:i386)
  else
    echo "Leaving out the 32-bit Wine (wine32:i386): this kernel cannot run 32-bit programs, so the game's 32-bit versions cannot run here."
    if installed wine32:i386; then
      echo "wine32:i386 is installed and makes wine fail here: apt-get remove wine32:i386"
    fi
  fi

  local missing=() p
  for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
  done

  if [[ ${1:-} == --check ]]; then
    ((${#missing[@]} == 0))
    return
  fi
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      dpkg --add-architecture i386
    fi
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# Sourced, it only defines the above, for its test.
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  main "$@"
fi
