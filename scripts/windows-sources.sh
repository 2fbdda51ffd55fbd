# Sourced by the Windows build scripts: Debian 12 source packages, fetched with
# apt-get source through a deb-src entry of our own, and the cache they build into.

windows_cache=${XDG_CACHE_HOME:-$HOME/.cache}/marrowick

# Adds the deb-src entry once, and refreshes the lists when a source package
# is not known yet.
windows_sources_ready() {
  local list=/etc/apt/sources.list.d/marrowick-deb-src.sources
  if [[ ! -f $list ]]; then
    cat >"$list" <<'SOURCES'
# Source packages, for building the Windows dependencies (scripts/*windows*).
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  fi
  if ! apt-cache showsrc "$1" 2>/dev/null | grep -q '^Package:'; then
    DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null
  fi
  # apt-get source unpacks with dpkg-source.
  if ! command -v dpkg-source >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends dpkg-dev >/dev/null
  fi
}

# windows_fetch_source PACKAGE DIR: unpacks PACKAGE's Debian source, patched,
# into DIR/<package>-<version>/ and prints that folder.
windows_fetch_source() {
  local package=$1 dir=$2
  windows_sources_ready "$package"
  mkdir -p "$dir"
  # apt drops its privileges to _apt, which must be able to write here.
  chmod 755 "$dir"
  # The security archive may list a source it cannot serve: then the release's.
  local log=$dir/apt-get-source-$package.log
  (cd "$dir" && apt-get source -q "$package" >"$log" 2>&1) ||
    (cd "$dir" && rm -rf ./*/ && apt-get source -q "$package/bookworm" >>"$log" 2>&1) || {
    cat "$log" >&2
    return 1
  }
  find "$dir" -mindepth 1 -maxdepth 1 -type d -name "*-[0-9]*" | head -n 1
}
