#!/usr/bin/env bash
# Plays the packaged Windows launcher under Wine as a player would, on a
# virtual X display, in a fresh Wine prefix and a scratch copy of the package
# (it writes its folders into its home), with the Windows stand-in game
# installed as two versions: waits for the main window and saves a screenshot
# of it; makes a slot through the New save dialog with real keys; chooses the
# second version by typing its name; presses RUN and waits for KILL, the game
# and its save copied back into the slot with a history snapshot; saves a
# screenshot of the window showing KILL; presses KILL and waits for the game
# to be gone, RUN back and the game's last save in the slot, the one before it
# in the history. Prints how long each step took.
# Usage: scripts/smoke-windows-package.sh PACKAGE_FOLDER SCREENSHOT.png
#   (the KILL screenshot goes beside it, as SCREENSHOT-kill.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stage=$(realpath "$1")
shot=$(realpath -m "$2")
kill_shot=${shot%.png}-kill.png
rm -f "$shot" "$kill_shot" "${shot%.png}-failed.png" "${shot%.png}-failed.log"
scratch=$(mktemp -d)
home=$scratch/home
prefix=$scratch/prefix
version='1.08 Steam'
slot='Frisk run'
xvfb_pid=
launcher_pid=

# Other test runs of this user on the machine end every UNDERTALE.exe of
# their user: as root, the player is the system user the package tests use.
player=()
player_name=$(id -un)
if ((EUID == 0)); then
  player_name=marrowick-test
  id "$player_name" >/dev/null 2>&1 ||
    useradd --system --no-create-home --shell /usr/sbin/nologin "$player_name"
  player=(runuser -u "$player_name" --)
  chmod 755 "$scratch"
fi
# The live save folder, as Wine names the player.
live=$prefix/drive_c/users/$player_name/AppData/Local/UNDERTALE
as_player() { "${player[@]}" env HOME="$scratch/player" "$@"; }

cleanup() {
  as_player WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# What the launcher traced: its log in the home where it writes one, else
# its standard output, which wine forwards.
traces() {
  if [[ -f $home/marrowick.log ]]; then cat "$home/marrowick.log"; else cat "$scratch/launcher.log"; fi
}
fail() {
  echo "FAIL: $*" >&2
  echo "windows shown: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null |
    paste -sd '|' || true)" >&2
  import -window root "${shot%.png}-failed.png" 2>/dev/null &&
    echo "screen at the failure: ${shot%.png}-failed.png" >&2
  echo "the live save folder and the slot:" >&2
  ls -l --full-time "$live" "$home/saves/$slot" >&2 2>/dev/null || true
  traces >"${shot%.png}-failed.log"
  echo "the launcher's last traces (all of them in ${shot%.png}-failed.log):" >&2
  traces | tail -n 40 >&2
  exit 1
}
now() { echo "$EPOCHREALTIME"; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
# Polls `command...` every tenth of a second until it succeeds, for at most
# `ceiling` seconds, and fails naming `what` when it never does.
wait_for() {
  local what=$1 ceiling=$2
  shift 2
  local deadline=$((SECONDS + ceiling))
  until "$@"; do
    ((SECONDS < deadline)) || fail "$what (not within $ceiling s)"
    kill -0 "$launcher_pid" 2>/dev/null || fail "$what: the launcher ended"
    sleep 0.1
  done
}

# The game's processes in this prefix: image UNDERTALE.exe, not yet reaped.
game_pids() {
  local dir pid
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [[ $(cat "$dir/comm" 2>/dev/null) == UNDERTALE.exe ]] || continue
    [[ $(awk '{ print $3 }' "$dir/stat" 2>/dev/null) != Z ]] || continue
    tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && echo "$pid"
  done
  return 0
}
game_runs() { [[ -n $(game_pids) ]]; }
game_gone() { [[ -z $(game_pids) ]]; }
# Stops the game's processes, unless one of them holds a live file open (it
# is writing its save): those go on, and it fails.
hold_game() {
  local pid
  mapfile -t held < <(game_pids)
  kill -STOP "${held[@]}"
  for pid in "${held[@]}"; do
    if [[ -n $(find "/proc/$pid/fd" -lname "$live/*" 2>/dev/null) ]]; then
      kill -CONT "${held[@]}"
      return 1
    fi
  done
}

# Clicks at (x, y) of the window, its client area as Wine maps it; the keys
# that follow go to the window under the pointer (no window manager here).
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
main_window_shown() { window=$(visible_window '^Marrowick$') && [[ -n $window ]]; }
dialog_shown() { dialog=$(visible_window '^New save$') && [[ -n $dialog ]]; }
dialog_gone() { [[ -z $(visible_window '^New save$') ]]; }

# What the Run button shows: run or kill, whichever picture of the package
# its pixels are nearer to. It is 60 x 25 px, centred at (400, 450) of the
# 800 x 500 main window.
button_picture() {
  local x y here far_run far_kill
  eval "$(xdotool getwindowgeometry --shell "$window")"
  x=$((X + 370)) y=$((Y + 438))
  here=$scratch/button.png
  import -window root -crop "60x25+$x+$y" +repage "$here"
  far_run=$(compare -metric RMSE "$here" "$stage/run_button_0.png" null: 2>&1 | cut -d' ' -f1) || true
  far_kill=$(compare -metric RMSE "$here" "$stage/kill_button_0.png" null: 2>&1 | cut -d' ' -f1) || true
  awk -v r="$far_run" -v k="$far_kill" 'BEGIN { print (k < r ? "kill" : "run") }'
}
button_shows() { [[ $(button_picture) == "$1" ]]; }
traced() { traces | grep -qF -- "$1"; }
count() { traces | grep -cF -- "$1" || true; }
traced_twice() { (($(count "$1") >= 2)); }
slot_file0() { cat "$home/saves/$slot/file0" 2>/dev/null || true; }
live_file0() { cat "$live/file0" 2>/dev/null || true; }
slot_holds() { [[ $(slot_file0) == "$1" ]]; }
live_saved() { [[ -n $(live_file0) ]]; }
live_saved_other_than() { [[ -n $(live_file0) && $(live_file0) != "$1" ]]; }
has_snapshot() { [[ -n $(find "$home/history/$slot" -mindepth 1 -maxdepth 1 -type d 2>/dev/null) ]]; }
kept_in_history() {
  local f
  for f in "$home/history/$slot"/*/file0; do
    [[ -f $f && $(cat "$f") == "$1" ]] && return 0
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do
  [[ -s $scratch/display ]] && break
  sleep 0.1
done
number=$(tr -d '\n' <"$scratch/display")
[[ -n $number ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number

# The home: the package, and the stand-in game as two versions, built as the
# tests build it.
cp -r "$stage" "$home"
mkdir -p "$home/versions/1.00" "$home/versions/$version" "$scratch/player" "$prefix"
game_cxx=$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++) ||
  { echo "x86_64-w64-mingw32-g++ not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
"$game_cxx" -std=c++17 -O2 -Wall -Wextra -mwindows -static -s -o "$home/versions/1.00/UNDERTALE.exe" \
  "$root/tests/support/windows_game.cpp" -lshell32 -lole32
cp "$home/versions/1.00/UNDERTALE.exe" "$home/versions/$version/UNDERTALE.exe"
((EUID == 0)) && chown -R "$player_name": "$home" "$scratch/player" "$prefix"

wine_env=(WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY="$DISPLAY")
as_player "${wine_env[@]}" wineboot -i >"$scratch/wineboot.log" 2>&1 ||
  { cat "$scratch/wineboot.log" >&2; echo "wineboot could not make the prefix" >&2; exit 1; }
# Its standard output, each line stamped with the time it came.
stamp() { while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done; }
(cd "$home" && exec "${player[@]}" env HOME="$scratch/player" "${wine_env[@]}" wine Marrowick.exe \
  > >(stamp >"$scratch/launcher.log") 2>&1) &
launcher_pid=$!

# The main window, painted.
started=$(now)
window=
wait_for "the launcher shows its main window under Wine" 120 main_window_shown
wait_for "the main window shows RUN" 60 button_shows run
echo "main window $window shown in $(seconds_since "$started") s"
import -window root "$shot"
# A blank screen has one colour; the main window has its pictures and text.
colours=$(convert "$shot" -format %k info:)
echo "screenshot $shot ($colours colours)"
((colours >= 50)) || fail "the screenshot is nearly blank"

# New save: the saves panel's NEW button (centred at (0.62, 0.9) of the
# 320 x 325 panel whose top left is at (440, 87.5)); its name typed over the
# one it offers, Enter for Ok.
click "$window" 638 380
dialog=
wait_for "NEW opens the New save dialog" 60 dialog_shown
xdotool mousemove --window "$dialog" 200 200
xdotool key ctrl+a
xdotool type --delay 30 "$slot"
xdotool key Return
wait_for "Ok closes the New save dialog" 60 dialog_gone
[[ -f $home/saves/$slot/Marrowick.ini ]] || fail "the slot $slot was not made"
grep -qF "$slot" "$home/saves/$slot/Marrowick.ini" || fail "the slot's marker does not name it"
echo "slot \"$slot\" made through the New save dialog"

# The version chooser (top of the versions panel): the second version typed.
# The new slot is chosen already.
click "$window" 180 164
xdotool key ctrl+a
xdotool type --delay 30 "$version"

click "$window" 400 450
run_at=$(now)
wait_for "RUN turns into KILL" 60 button_shows kill
kill_shown=$(seconds_since "$run_at")
kill_seen_at=$(now)
wait_for "RUN swaps the slot in" 60 traced "copie de la save selectioner dans le LOCAL UNDERTALE"
wait_for "RUN starts the game" 120 game_runs
game_up=$(seconds_since "$run_at")
wait_for "the game writes its save" 60 live_saved
first_write=$(seconds_since "$run_at")
started_in=$(cat "$live/started_in.txt")
[[ $started_in == *"\\versions\\$version" ]] ||
  fail "the game did not start in the chosen version's folder: $started_in"

# The stand-in rewrites its save every 300 ms without end, which the game
# never does, and the launcher copies only a save that has been still for a
# quarter of a second: the game is held, as a player standing at the save
# point after saving, until its save is in the slot.
held=()
wait_for "the game is held between two saves" 30 hold_game
held_at=$(now)
first_save=$(live_file0)
wait_for "the game's save reaches its slot" 60 slot_holds "$first_save"
first_copy=$(seconds_since "$held_at")
wait_for "the copy-back is traced" 30 traced "sauvegarde dans LOCAL UNDERTALE ($slot)"
wait_for "the copy-back keeps what the slot held in its history" 30 has_snapshot
kill -CONT "${held[@]}"
game_runs || fail "the game ended by itself"
button_shows kill || fail "the button shows RUN while the game runs"
import -window root "$kill_shot"
echo "screenshot while the game runs: $kill_shot ($(convert "$kill_shot" -format %k info:) colours)"
wait_for "the game saves again" 30 live_saved_other_than "$first_save"

# A deliberate press: KILL does nothing for two seconds once it has appeared.
longer_than() { awk -v a="$(seconds_since "$1")" -v b="$2" 'BEGIN { exit !(a > b) }'; }
wait_for "KILL shown for longer than its guard" 10 longer_than "$kill_seen_at" 2.5
click "$window" 400 450
kill_at=$(now)
wait_for "KILL ends the game" 60 game_gone
game_gone_after=$(seconds_since "$kill_at")
wait_for "RUN comes back" 60 button_shows run
run_back=$(seconds_since "$kill_at")

# The game's last save reaches the slot once it is still, and what the slot
# held before, the first save copied back, is kept in its history.
last_save=$(live_file0)
wait_for "the game's last save reaches its slot" 60 slot_holds "$last_save"
last_copy=$(seconds_since "$kill_at")
wait_for "the first save copied back is kept in the history" 30 kept_in_history "$first_save"
wait_for "the last copy-back is traced" 30 traced_twice "sauvegarde dans LOCAL UNDERTALE ($slot)"
kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended with the game"

snapshots=$(find "$home/history/$slot" -mindepth 1 -maxdepth 1 -type d | wc -l)
echo "passed under Wine: a slot made, a version chosen, the game run and killed, its saves kept"
echo "  RUN to KILL shown:                $kill_shown s"
echo "  RUN to the game's process:        $game_up s"
echo "  RUN to the game's first save:     $first_write s"
echo "  game held to its save copied:     $first_copy s"
echo "  KILL to the game gone:            $game_gone_after s"
echo "  KILL to RUN shown:                $run_back s"
echo "  KILL to the last save copied:     $last_copy s"
echo "  saves copied back: $(count "sauvegarde dans LOCAL UNDERTALE ($slot)")," \
  "put off while the game wrote: $(count "it is saved once finished")," \
  "given up as it changed: $(count "nothing saved this time"); snapshots: $snapshots"
