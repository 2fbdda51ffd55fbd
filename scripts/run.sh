#!/usr/bin/env bash
# Installs what is missing, builds the launcher, prepares its home and starts it.
# Without a display it runs under Xvfb, saves a picture of the main window,
# prints where, and closes the launcher again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

home="${MARROWICK_HOME:-$HOME/Marrowick}"
mkdir -p "$home"
cp "$root"/data/* "$home"/
launcher="$root/build/release/src/marrowick"
cd "$home"

if [ -n "${DISPLAY:-}" ]; then
  exec "$launcher"
fi

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$launcher" &
app=$!
window=""
for _ in $(seq 300); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"Marrowick"/ {print $1; exit}')
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
sleep 1
shot="$home/marrowick-screenshot.png"
if [ -n "$window" ]; then
  import -window "$window" "$shot"
else
  import -window root "$shot"
fi
echo "Screenshot of the launcher: $shot"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
