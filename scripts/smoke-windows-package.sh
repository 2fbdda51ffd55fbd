#!/usr/bin/env bash
# Starts the packaged Windows launcher under Wine on a virtual X display, in a
# fresh Wine prefix and a scratch copy of the package (it writes its folders
# into its home), waits for its main window and saves a screenshot of it.
# Usage: scripts/smoke-windows-package.sh PACKAGE_FOLDER SCREENSHOT.png
set -euo pipefail
stage=$(realpath "$1")
shot=$(realpath -m "$2")
scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  WINEPREFIX=$scratch/prefix wineserver -k 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do
  [[ -s $scratch/display ]] && break
  sleep 0.1
done
number=$(tr -d '\n' <"$scratch/display")
[[ -n $number ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
cp -r "$stage" "$scratch/home"
(cd "$scratch/home" && exec wine Marrowick.exe >"$scratch/launcher.log" 2>&1) &
if ! window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Marrowick$' | head -n 1); then
  echo "the launcher showed no main window under Wine; its output:" >&2
  cat "$scratch/launcher.log" >&2
  exit 1
fi
sleep 2  # let it paint
import -window root "$shot"
# A blank screen has one colour; the main window has its pictures and text.
colours=$(convert "$shot" -format %k info:)
echo "main window $window shown under Wine; screenshot $shot ($colours colours)"
if ((colours < 50)); then
  echo "the screenshot is nearly blank" >&2
  exit 1
fi
