#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer, or of another
# feature on its own level, when code below the UI includes Qt, or when code
# outside platform/ includes a header of the operating system (a port to
# another system then changes platform/ only).
#   base <- platform <- platform/qt <- slots, gameversions, online <- ui
#        <- slots/ui, gameversions/ui, online/ui <- shell <- main.cpp
# Usage: check-layers.sh [source folder]   (default: the project's src/)
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"
cd "$src"

layer_of() {  # a path inside src/, or an include written as "folder/file.h"
  case "$1" in
    base/*) echo base ;;
    platform/qt/*) echo platform_qt ;;
    platform/*) echo platform ;;
    slots/ui/*) echo slots_ui ;;
    gameversions/ui/*) echo gameversions_ui ;;
    online/ui/*) echo online_ui ;;
    slots/*) echo slots ;;
    gameversions/*) echo gameversions ;;
    online/*) echo online ;;
    ui/*) echo ui ;;
    shell/*) echo shell ;;
    main.cpp) echo main ;;
    *) echo unknown ;;
  esac
}

rank_of() {
  case "$1" in
    base) echo 0 ;;
    platform) echo 1 ;;
    platform_qt) echo 2 ;;
    slots | gameversions | online) echo 3 ;;
    ui) echo 4 ;;
    slots_ui | gameversions_ui | online_ui) echo 5 ;;
    shell) echo 6 ;;
    main) echo 7 ;;
    *) echo 99 ;;
  esac
}

# The C and C++ standard headers are <name> or <name.h> without a folder; these
# are the operating system's own.
system_header='^(unistd|fcntl|dirent|pwd|grp|signal|spawn|poll|pthread|dlfcn|termios|sched|'
system_header+='windows|winbase|winnt|winsock2|ws2tcpip|io|direct|process|shlobj|shellapi|'
system_header+='tlhelp32|mmsystem|aclapi|sddl)\.h$|^(sys|linux|asm|bits|netinet|arpa)/'

status=0
while IFS= read -r file; do
  file="${file#./}"
  from=$(layer_of "$file")
  if [ "$from" = unknown ]; then
    echo "$file: lies in no layer"
    status=1
    continue
  fi
  from_rank=$(rank_of "$from")
  while IFS= read -r line; do
    if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      header="${BASH_REMATCH[1]}"
      to=$(layer_of "$header")
      to_rank=$(rank_of "$to")
      if [ "$to" != "$from" ] && [ "$to_rank" -ge "$from_rank" ]; then
        echo "$file includes $header: $from may not include $to"
        status=1
      fi
    elif [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[^\>]*)\> ]] &&
         [ "$from_rank" -lt 2 -o "$from_rank" -eq 3 ]; then
      echo "$file includes <${BASH_REMATCH[1]}>: $from is below the UI and uses no Qt"
      status=1
    fi
    if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]] &&
       [ "$from" != platform ] && [ "$from" != platform_qt ]; then
      header="${BASH_REMATCH[1]}"
      [[ "$header" =~ $system_header ]] || continue
      echo "$file includes <$header>: only platform/ uses the operating system"
      status=1
    fi
  done < "$file"
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) | sort)
exit $status
