#!/usr/bin/env bash
# Fails on any include that the table of allowed edges below does not hold:
# each folder of src/ is a layer, and a layer includes only the layers its
# row names. Code outside the GUI includes no Qt, and code outside platform/
# no header of the operating system (a port to another system then changes
# platform/ only). Each refusal names the rule it breaks.
# Usage: check-layers.sh [source folder]   (default: the project's src/)
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"
cd "$src"

layer_of() {  # a path inside src/, or an include written as "folder/file.h"
  case "$1" in
    base/*) echo base ;;
    platform/qt/*) echo platform/qt ;;
    platform/*) echo platform ;;
    launcher/*) echo launcher ;;
    slots/*) echo slots ;;
    gameversions/*) echo gameversions ;;
    online/*) echo online ;;
    gui/kit/*) echo gui/kit ;;
    gui/slots/*) echo gui/slots ;;
    gui/gameversions/*) echo gui/gameversions ;;
    gui/online/*) echo gui/online ;;
    gui/shell/*) echo gui/shell ;;
    main.cpp) echo main ;;
    *) echo unknown ;;
  esac
}

# The allowed edges: what each layer may include besides itself. A feature's
# windows stand on its own core, never on another feature's, and the kit
# serves every feature without knowing any.
core='base platform launcher'
kit="$core platform/qt gui/kit"
declare -A allowed=(
  [base]=''
  [platform]='base'
  [platform/qt]='base platform'
  [launcher]='base platform'
  [slots]="$core"
  [gameversions]="$core"
  [online]="$core"
  [gui/kit]="$kit"
  [gui/slots]="$kit slots"
  [gui/gameversions]="$kit gameversions"
  [gui/online]="$kit online"
  [gui/shell]="$kit slots gameversions online gui/slots gui/gameversions gui/online"
  [main]="$kit slots gameversions online gui/slots gui/gameversions gui/online gui/shell"
)
# Where Qt may be used, and where the operating system's own headers.
qt_layers=' platform/qt gui/kit gui/slots gui/gameversions gui/online gui/shell main '
system_layers=' platform platform/qt '

feature_of() {  # the feature a layer belongs to, core or GUI; nothing for the rest
  case "$1" in
    slots | gui/slots) echo slots ;;
    gameversions | gui/gameversions) echo gameversions ;;
    online | gui/online) echo online ;;
  esac
}

is_gui() { [[ "$1" == gui/* || "$1" == platform/qt || "$1" == main ]]; }

rule_broken() {  # from, to: the rule an edge outside the table breaks
  local from="$1" to="$2"
  if [ "$to" = unknown ]; then
    echo "the header lies in no layer"
  elif [ "$from" = gui/kit ] && [ -n "$(feature_of "$to")" ]; then
    echo "the kit knows no feature"
  elif ! is_gui "$from" && is_gui "$to"; then
    echo "the core uses no GUI"
  elif [ -n "$(feature_of "$from")" ] && [ -n "$(feature_of "$to")" ]; then
    echo "a feature uses no other feature"
  else
    echo "a layer uses none above it"
  fi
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
  while IFS= read -r line; do
    if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      header="${BASH_REMATCH[1]}"
      to=$(layer_of "$header")
      if [ "$to" != "$from" ] && [[ " ${allowed[$from]} " != *" $to "* ]]; then
        echo "$file includes $header: $(rule_broken "$from" "$to") ($from may not include $to)"
        status=1
      fi
    elif [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[^\>]*)\> ]] &&
         [[ "$qt_layers" != *" $from "* ]]; then
      echo "$file includes <${BASH_REMATCH[1]}>: the core uses no Qt ($from is below the GUI)"
      status=1
    fi
    if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]] &&
       [[ "$system_layers" != *" $from "* ]]; then
      header="${BASH_REMATCH[1]}"
      [[ "$header" =~ $system_header ]] || continue
      echo "$file includes <$header>: only platform/ uses the operating system"
      status=1
    fi
  done < "$file"
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) | sort)
exit $status
