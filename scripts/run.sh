#!/usr/bin/env bash
# Installs what is missing, builds the launcher, installs it into the player's
# ~/.local and starts it as the player: the user who ran this, or under sudo
# the user who called sudo. Root's own launcher only when root ran it directly.
# Without a display it runs under Xvfb, saves a picture of the main window as
# docs/screenshot.png, prints where, and closes the launcher again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The player, and how to run a command as them.
# setpriv execs the command itself: the pid started is the program's, to stop it by.
# sudo leaves root's HOME, USER and LOGNAME: Wine would look in root's prefix.
if ((EUID == 0)) && [[ -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
  player=$SUDO_USER
  player_home=$(getent passwd "$player" | cut -d: -f6)
  as_player=(setpriv --reuid="$player" --regid="$(id -g "$player")" --init-groups
    env HOME="$player_home" USER="$player" LOGNAME="$player")
else
  player=$(id -un)
  player_home=$(getent passwd "$player" | cut -d: -f6)
  as_player=()
fi

# Packages need root: asked through sudo only when something is missing.
if ((EUID == 0)); then
  bash scripts/install-deps.sh
elif ! bash scripts/install-deps.sh --check; then
  echo "Some packages are missing; installing them through sudo."
  sudo bash scripts/install-deps.sh
fi

prefix=${MARROWICK_PREFIX:-$player_home/.local}
# A build folder root made (an older run.sh did) cannot be written by the player.
if [[ -e build/release && $(stat -c %U build/release) != "$player" ]]; then
  echo "build/release belongs to $(stat -c %U build/release), not to $player: remove it" \
    "(sudo rm -rf build/release) and run this again." >&2
  exit 1
fi
"${as_player[@]}" cmake --preset release >/dev/null
"${as_player[@]}" cmake --build --preset release
"${as_player[@]}" cmake --install build/release --prefix "$prefix" >/dev/null
echo "Marrowick is installed in $prefix: start it again with $prefix/bin/marrowick, or from the desktop's menu."

# The home the launcher picks itself (~/.local/share/Marrowick); a home this
# script made before in ~/Marrowick is kept.
env_args=(HOME="$player_home")
if [[ -z ${MARROWICK_HOME:-} && ( -d $player_home/Marrowick/saves || -d $player_home/Marrowick/versions ) ]]; then
  env_args+=(MARROWICK_HOME="$player_home/Marrowick")
elif [[ -n ${MARROWICK_HOME:-} ]]; then
  env_args+=(MARROWICK_HOME="$MARROWICK_HOME")
fi
launcher=$prefix/bin/marrowick
cd "$player_home"

if [ -n "${DISPLAY:-}" ]; then
  env_args+=(DISPLAY="$DISPLAY")
  [[ -n ${XAUTHORITY:-} ]] && env_args+=(XAUTHORITY="$XAUTHORITY")
  exec "${as_player[@]}" env "${env_args[@]}" "$launcher"
fi

# A display number nobody uses: neither its socket nor its lock file exists.
number=
for n in $(seq 90 199); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
    number=$n
    break
  fi
done
[[ -n $number ]] || { echo "no free display number between 90 and 199" >&2; exit 1; }
Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
# The launcher first, then its display.
stop() {
  local status=$?
  if [[ -n $app ]]; then kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; fi
  kill "$xvfb" 2>/dev/null || true
  exit "$status"
}
trap stop EXIT
env_args+=(DISPLAY=":$number")
for _ in $(seq 100); do DISPLAY=":$number" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"${as_player[@]}" env "${env_args[@]}" "$launcher" &
app=$!
# Asked again until it shows: xdotool ends with an error when a window it looks
# at goes away meanwhile (the splash).
window=
for _ in $(seq 300); do
  window=$(DISPLAY=":$number" xdotool search --onlyvisible --name '^Marrowick$' 2>/dev/null | head -n 1) || true
  [[ -n $window ]] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.2
done
sleep 1  # let it paint
shot=$root/docs/screenshot.png
if [ -n "$window" ]; then
  DISPLAY=":$number" import -window "$window" "$shot"
else
  echo "The main window did not show; a picture of the whole screen instead." >&2
  DISPLAY=":$number" import -window root "$shot"
fi
# The checkout's owner keeps owning it.
((EUID == 0)) && chown --reference="$root/docs" "$shot"
echo "Screenshot of the launcher: $shot"
