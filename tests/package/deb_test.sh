#!/usr/bin/env bash
# The .deb as a player gets it: made by CPack from this build, unpacked into a
# scratch root, and its launcher started from an empty folder by an ordinary
# user with a fresh HOME on a virtual display. The main window must show, and
# the home must be made in ~/.local/share/Marrowick with the data files.
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
user=marrowick-test
scratch=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The main window's id, once it is shown, while the launcher lives (two
# minutes at most). xdotool ends with an error when a window it looks at goes
# away meanwhile (the splash), so it is asked again.
main_window() {
  local deadline=$((SECONDS + 120)) window
  while ((SECONDS < deadline)); do
    window=$(DISPLAY=$display xdotool search --onlyvisible --name '^Marrowick$' 2>/dev/null | head -n 1)
    [[ -n $window ]] && { echo "$window"; return 0; }
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack could not make the .deb"; }
deb=$(echo "$scratch"/package/marrowick_*_amd64.deb)
[[ -f $deb ]] || fail "no marrowick_<version>_amd64.deb in $scratch/package"

# What dpkg-shlibdeps cannot see: the libraries loaded on first use and the
# X11 platform plugin; and what it must see: Qt.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libcurl4 libzip4 libasound2 qt6-qpa-plugins libqt6widgets6 libpng16-16; do
  grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done
grep -q wine <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "Wine is not recommended"

dpkg -x "$deb" "$scratch/root"
root=$scratch/root
for f in usr/bin/marrowick usr/share/marrowick/loading.png usr/share/applications/marrowick.desktop \
         usr/share/metainfo/marrowick.metainfo.xml usr/share/icons/hicolor/48x48/apps/marrowick.png; do
  [[ -f $root/$f ]] || fail "the package lacks /$f"
done
grep -qx 'Exec=marrowick' "$root/usr/share/applications/marrowick.desktop" || fail "desktop entry's Exec"
grep -qx 'Icon=marrowick' "$root/usr/share/applications/marrowick.desktop" || fail "desktop entry's Icon"

# An ordinary user: this one when not root, else a system user made for the tests.
run_as=()
if ((EUID == 0)); then
  id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
  run_as=(runuser -u "$user" --)
  chmod 755 "$scratch"
fi
player_home=$scratch/player
start_folder=$scratch/player/Desktop
mkdir -p "$start_folder"
((EUID == 0)) && chown -R "$user:" "$player_home"

Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do
  [[ -s $scratch/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -s $scratch/display ]] || { cat "$scratch/xvfb.log" >&2; fail "Xvfb did not start"; }
display=:$(tr -d '\n' <"$scratch/display")

# As the desktop starts it: a clean environment, no MARROWICK_HOME, no XDG_DATA_HOME.
(cd "$start_folder" && exec "${run_as[@]}" env -i HOME="$player_home" DISPLAY="$display" \
  PATH="$root/usr/bin:/usr/bin:/bin" LANG=C.UTF-8 marrowick >"$scratch/launcher.log" 2>&1) &
app_pid=$!
if ! window=$(main_window); then
  cat "$scratch/launcher.log" >&2
  fail "the installed launcher showed no main window"
fi
echo "main window $window shown"

home=$player_home/.local/share/Marrowick
grep -qF "home: $home (HOME)" "$scratch/launcher.log" ||
  { cat "$scratch/launcher.log" >&2; fail "the launcher did not say it works in $home"; }
for f in "$source_dir"/data/*; do
  cmp -s "$f" "$home/$(basename "$f")" || fail "the home lacks $(basename "$f") or holds another"
done
[[ -z $(ls -A "$start_folder") ]] || fail "the launcher wrote into the folder it was started from"
owner=$(stat -c %U "$home")
expected_owner=$(if ((EUID == 0)); then echo "$user"; else id -un; fi)
[[ $owner == "$expected_owner" ]] || fail "the home belongs to $owner, not $expected_owner"
grep -E '^(home|data file)' "$scratch/launcher.log" || true
echo "home made in $home with the data files, as $owner"

# Started again from a folder that already is a home (as an older run.sh made
# in ~/Marrowick): that folder stays the home, gets the data files, and the
# player's slot stays.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
old_home=$player_home/Marrowick
mkdir -p "$old_home/saves/Frisk"
echo "LV 19" >"$old_home/saves/Frisk/file0"
((EUID == 0)) && chown -R "$user:" "$old_home"
(cd "$old_home" && exec "${run_as[@]}" env -i HOME="$player_home" DISPLAY="$display" \
  PATH="$root/usr/bin:/usr/bin:/bin" LANG=C.UTF-8 marrowick >"$scratch/launcher2.log" 2>&1) &
app_pid=$!
for _ in $(seq 600); do
  grep -q '^home: ' "$scratch/launcher2.log" && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
grep -qF "home: $old_home (the working folder is a home)" "$scratch/launcher2.log" ||
  { cat "$scratch/launcher2.log" >&2; fail "started in $old_home, the launcher did not keep it as its home"; }
main_window >/dev/null ||
  { cat "$scratch/launcher2.log" >&2; fail "no main window from the working folder home"; }
cmp -s "$source_dir/data/loading.png" "$old_home/loading.png" || fail "the working folder home lacks its data"
[[ $(cat "$old_home/saves/Frisk/file0") == "LV 19" ]] || fail "the player's slot changed"
echo "a working folder that is a home stays the home"

# A home that cannot be made (a file where ~/.local is): a message box says
# why, and the launcher ends once it is answered, having written nothing.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
bad_home=$scratch/bad
mkdir -p "$bad_home/Desktop"
echo "not a folder" >"$bad_home/.local"
((EUID == 0)) && chown -R "$user:" "$bad_home"
(cd "$bad_home/Desktop" && exec "${run_as[@]}" env -i HOME="$bad_home" DISPLAY="$display" \
  PATH="$root/usr/bin:/usr/bin:/bin" LANG=C.UTF-8 marrowick >"$scratch/launcher3.log" 2>&1) &
app_pid=$!
box=$(main_window) || { cat "$scratch/launcher3.log" >&2; fail "no message box for a home that cannot be made"; }
grep -qF "no home: Cannot make the launcher home $bad_home/.local/share/Marrowick" "$scratch/launcher3.log" ||
  { cat "$scratch/launcher3.log" >&2; fail "the launcher did not say why it has no home"; }
# No window manager here: the box is given the focus, then Return answers it.
DISPLAY=$display xdotool windowfocus --sync "$box" key Return
status=0
wait "$app_pid" || status=$?
app_pid=
((status == 1)) || fail "the launcher without a home ended with $status, not 1"
[[ -z $(ls -A "$bad_home/Desktop") && $(cat "$bad_home/.local") == "not a folder" ]] ||
  fail "the launcher without a home wrote something"
echo "a home that cannot be made is a message, and nothing is written"
