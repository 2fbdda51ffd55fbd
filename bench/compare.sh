#!/usr/bin/env bash
# Times each launcher operation beside the standard tools that do the same, on
# the same data, every side a whole process started the same way: the sides
# alternate within each round (the first one rotating), several rounds. Each
# line prints min / median / max in milliseconds and, for each other side,
# the launcher's time over that side's in the same round: the median of those
# in-round ratios and their spread (min to max), which a drift of the machine
# over the rounds does not move. Then runs every *_bench program.
# Figures only: nothing passes or fails.
#
# usage: bench/compare.sh [ROUNDS]    (15 by default)
#   MARROWICK_BENCH_BUILD=DIR   where the release build goes (outside the
#                               sources; ${TMPDIR:-/tmp}/marrowick-bench-build)
#   OTHER_BUILD=DIR             another release build (of another commit):
#                               its extraction and install run in the same
#                               turns, as "other build"
#   COMPARE_ONLY=1              stop before the *_bench programs
# On a machine of more cores, `taskset -c 4,5 bench/compare.sh` gives figures
# of a 2-core one.
set -euo pipefail
export LC_ALL=C

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-15}
build=${MARROWICK_BENCH_BUILD:-${TMPDIR:-/tmp}/marrowick-bench-build}
other=${OTHER_BUILD:+$OTHER_BUILD/bench/bench_driver}

echo "Building the release build in $build..."
log=${TMPDIR:-/tmp}/marrowick-compare-build.log
(
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARROWICK_TESTS=OFF \
    -DMARROWICK_BENCH=ON >"$log" 2>&1 &&
    cmake --build "$build" -j2 >>"$log" 2>&1
) || { cat "$log" >&2; exit 1; }
driver=$build/bench/bench_driver
ui_driver=$build/bench/install_ui_driver

work=$(mktemp -d "${TMPDIR:-/tmp}/marrowick-compare.XXXXXX")
server_pid=
xvfb_pid=
# The servers end by their signal: that is no failure of the run.
cleanup() {
  local pid
  for pid in $server_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

echo "$(nproc) cores to use, load average $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds, data in $work"

# ---------------------------------------------------------------- the timing

declare -A took   # "title|side" -> microseconds of each run, space-separated, in round order

# run_quiet COMMAND...: runs it with its output to the error log, stopping the
# whole script when it fails.
run_quiet() {
  "$@" >/dev/null 2>>"$work/errors.log" || {
    echo "failed: $*" >&2
    tail -n 20 "$work/errors.log" >&2
    exit 1
  }
}

# compare TITLE PREP LABEL=FUNCTION...: each round runs PREP (untimed) then one
# side, for every side, starting each round one side further.
compare() {
  local title=$1 prep=$2
  shift 2
  local sides=("$@") n=$#
  local r i side label fn t0 t1
  for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < n; i++)); do
      side=${sides[(i + r) % n]}
      label=${side%%=*}
      fn=${side#*=}
      "$prep"
      t0=$EPOCHREALTIME
      run_quiet "$fn"
      t1=$EPOCHREALTIME
      took["$title|$label"]+="$((${t1/./} - ${t0/./})) "
    done
  done
  report "$title" "${sides[@]}"
}

# Min / median / max of each side; for every other side, the first side's
# time over its own in each round: their median and spread.
report() {
  local title=$1
  shift
  echo
  echo "== $title ($rounds rounds, ms)"
  printf '%-40s %9s %9s %9s   %s\n' "" min median max "first side / this one, in-round: median (min to max)"
  local first= side label stats ratio
  for side in "$@"; do
    label=${side%%=*}
    stats=$(tr ' ' '\n' <<<"${took["$title|$label"]}" | grep . | sort -n |
      awk '{ v[NR] = $1 } END { printf "%.1f %.1f %.1f", v[1] / 1000, (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 1000, v[NR] / 1000 }')
    read -r min med max <<<"$stats"
    ratio=
    if [[ -z $first ]]; then
      first=$label
    else
      ratio=$(paste -d' ' <(tr ' ' '\n' <<<"${took["$title|$first"]}" | grep .) \
        <(tr ' ' '\n' <<<"${took["$title|$label"]}" | grep .) |
        awk '{ print $1 / $2 }' | sort -g |
        awk '{ v[NR] = $1 } END { printf "%.2fx (%.2fx to %.2fx)", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }')
    fi
    printf '%-40s %9s %9s %9s   %s\n' "$label" "$min" "$med" "$max" "$ratio"
  done
}

# ---------------------------------------------------------------- the data

echo "Making the data..."
data=$work/data
mkdir -p "$data"
# A save folder as the game writes it.
for name in file0 file1 file2 file8 file9 undertale.ini config.ini \
  system_information_962 system_information_963; do
  head -c 1200 /dev/urandom | base64 >"$data/save.$name"
done
mkdir -p "$data/save"
for f in "$data"/save.*; do mv "$f" "$data/save/${f##*/save.}"; done
# 200 MB of large files.
mkdir -p "$data/large"
for i in 0 1 2 3; do head -c $((50 << 20)) /dev/urandom >"$data/large/big$i.bin"; done
# 20 000 small files in 200 folders.
python3 - "$data/small" <<'EOF'
import os, random, sys
rng = random.Random(20000)
for d in range(200):
    folder = os.path.join(sys.argv[1], f"d{d:03}")
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, f"f{f:03}.dat"), "wb") as out:
            out.write(rng.randbytes(rng.randrange(512, 8192)))
EOF
# The release, served over HTTPS by Python's own file server.
release=$work/www/owner/versions/releases/download/v1.08/file.zip
mkdir -p "${release%/*}"
python3 "$src/bench/make_game_archive.py" "$release"
python3 - "$release" <<'EOF'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
infos = [i for i in z.infolist() if not i.is_dir()]
size = sum(i.file_size for i in infos)
packed = sum(i.compress_size for i in infos)
print(f"archive: {len(infos)} files, {size / 1e6:.0f} MB unpacked, {packed / 1e6:.0f} MB packed "
      f"({100 * packed / size:.0f} % of the unpacked size), every member deflated: "
      f"{all(i.compress_type == zipfile.ZIP_DEFLATED for i in infos)}")
EOF

key="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
printf 'basicConstraints=critical,CA:FALSE\nsubjectAltName=IP:127.0.0.1\n' >"$work/server.ext"
run_quiet openssl req -x509 $key -days 1 -subj /CN=Bench-CA -keyout "$work/ca.key" -out "$work/ca.crt"
run_quiet openssl req $key -subj /CN=127.0.0.1 -keyout "$work/server.key" -out "$work/server.csr"
run_quiet openssl x509 -req -days 1 -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
  -CAcreateserial -extfile "$work/server.ext" -out "$work/server.crt"
cat >"$work/serve.py" <<'EOF'
import functools, http.server, os, ssl, sys
root, cert, key, port_file = sys.argv[1:5]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=root))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".part", port_file)
server.serve_forever()
EOF
python3 "$work/serve.py" "$work/www" "$work/server.crt" "$work/server.key" "$work/port" &
server_pid=$!
for _ in $(seq 500); do [[ -f $work/port ]] && break; sleep 0.02; done
base=https://127.0.0.1:$(cat "$work/port")
url=$base/owner/versions/releases/download/v1.08/file.zip
ca=$work/ca.crt

out=$work/out
fresh_out() {
  rm -rf "$out"
  mkdir -p "$out"
  sync
}

# ---------------------------------------------------------------- tree copy

# The launcher's copies are all flushed, files and folders, before they are
# put in place: the tools' copies are flushed too, the whole disk after the
# copy (`sync -f`) or each file and folder it made (`sync FILE...`).
tree=
copy_to=
ours_copy_flushed() { "$driver" copy-flushed "$tree" "$out/t"; }
cp_a_sync() { cp -a "$tree" "$out/t" && sync -f "$out/t"; }
cp_a_each() { cp -a "$tree" "$out/t" && find "$out/t" -print0 | xargs -0 sync; }
rsync_a_sync() { rsync -a "$tree/" "$out/t/" && sync -f "$out/t"; }
for set in "save:a save folder (9 files of 1.6 KB)" "large:200 MB of large files (4 files)" \
  "small:20 000 small files (200 folders)"; do
  tree=$data/${set%%:*}
  title="tree copy, flushed, ${set#*:}"
  compare "$title" fresh_out "marrowick tree copy (flushed)=ours_copy_flushed" \
    "cp -a && sync -f=cp_a_sync" "cp -a, then sync of each entry=cp_a_each" \
    "rsync -a && sync -f=rsync_a_sync"
done

# ---------------------------------------------------------------- copy-back

# What the launcher does after each game save: the live folder copied into its
# slot, flushed, the slot's former content kept as a snapshot, then the
# history pruned; with a history of 1 000 and 10 000 snapshots too.
new_save() {
  # A game save: one file rewritten, some time before the copy-back sees it
  # (the refresh comes every 700 ms; a copy-back takes a live folder only
  # once it has been still for 250 ms, and puts it off before).
  head -c 1200 /dev/urandom | base64 >"$live/file0"
  rm -rf "$out"
  mkdir -p "$out"
  sync
  sleep 0.3
}
ours_copy_back() { "$driver" copy-back "$home"; }
for snapshots in 0 1000 10000; do
  home=$work/launcher-$snapshots
  live=$("$driver" copy-back-setup "$home" "$data/save" "$snapshots")
  tree=$live
  title="copy-back of a game save, $snapshots snapshots before"
  sides=("marrowick copy-back, snapshot, pruning=ours_copy_back" "cp -a && sync -f=cp_a_sync"
    "cp -a, then sync of each entry=cp_a_each" "rsync -a && sync -f=rsync_a_sync")
  compare "$title" new_save "${sides[@]}"
  echo "snapshots in the history after the rounds: $(find "$home/home/history/A" -mindepth 1 -maxdepth 1 -type d | wc -l)"
done

# ---------------------------------------------------------------- extraction

ours_extract() { "$driver" extract "$release" "$out/x"; }
other_extract() { "$other" extract "$release" "$out/x"; }
unzip_q() { unzip -q "$release" -d "$out/x"; }
bsdtar_x() { bsdtar -xf "$release" -C "$out/x"; }
fresh_x() {
  fresh_out
  mkdir -p "$out/x"
}
sides=("marrowick extract=ours_extract" "bsdtar -xf=bsdtar_x" "unzip -q=unzip_q")
[[ -n $other ]] && sides+=("other build extract=other_extract")
compare "extraction of the release archive" fresh_x "${sides[@]}"
# The same result on disk: contents and permission bits of every entry.
listing() { (cd "$1" && find . -printf '%y %m %s %p\n' | sort && find . -type f -print0 | sort -z | xargs -0 md5sum); }
fresh_x
"$driver" extract "$release" "$out/x"
listing "$out/x" >"$work/ours.list"
fresh_x
bsdtar -xf "$release" -C "$out/x"
listing "$out/x" >"$work/bsdtar.list"
if cmp -s "$work/ours.list" "$work/bsdtar.list"; then
  echo "same files, folders, sizes, contents and permission bits as bsdtar"
else
  echo "DIFFERENT from bsdtar:"
  diff "$work/ours.list" "$work/bsdtar.list" | head
fi

# ---------------------------------------------------------------- download

ours_download() { "$driver" download "$url" "$ca" "$out/file.zip"; }
curl_o() { curl -sS --fail --cacert "$ca" -o "$out/file.zip" "$url"; }
compare "download of the release from 127.0.0.1 over HTTPS" fresh_out \
  "marrowick download=ours_download" "curl -o=curl_o"

# ---------------------------------------------------------------- the whole install

fresh_install() {
  rm -rf "$out"
  mkdir -p "$out/home" "$out/versions"
  sync
}
ours_install() { "$driver" install "$base" "$ca" "$out/home" "$out/versions" Mine; }
other_install() { "$other" install "$base" "$ca" "$out/home" "$out/versions" Mine; }
tools_install() {
  curl -sS --fail --cacert "$ca" -o "$out/home/temp.zip" "$url" &&
    bsdtar -xf "$out/home/temp.zip" -C "$out/versions" &&
    mv "$out/versions/v1.08" "$out/versions/Mine"
}
sides=("marrowick install=ours_install" "curl + bsdtar -xf + mv=tools_install")
[[ -n $other ]] && sides+=("other build install=other_install")
compare "whole install: download, unpack, rename" fresh_install "${sides[@]}"

# ---------------------------------------------------------------- the UI during an install

echo
echo "== longest stall of the UI loop during an install through the New version dialog"
echo "   (a real X server: Xvfb, a 1 ms timer watching the loop)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 500); do [[ -s $work/display ]] && break; sleep 0.02; done
display=$(head -n1 "$work/display")
stalls=()
for ((r = 0; r < rounds; r++)); do
  fresh_out
  stall=$(cd "$out" && DISPLAY=:$display QT_QPA_PLATFORM=xcb "$ui_driver" "$base" "$ca" 2>>"$work/ui.log") ||
    { echo "the install through the dialog failed:"; cat "$work/ui.log"; break; }
  stalls+=("$stall")
done
if ((${#stalls[@]})); then
  printf '%s\n' "${stalls[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    printf "longest stall: min %.1f ms, median %.1f ms, max %.1f ms over %d installs\n",
      v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR], NR }'
  echo "where the UI thread spent longest in one event, in each install (wall time counts"
  echo "the waits for a core; processor time is its own work):"
  grep -E "^(longest event|most processor time)" "$work/ui.log" | sed 's/^/  /'
fi

# ---------------------------------------------------------------- the other benchmarks

[[ -n ${COMPARE_ONLY:-} ]] && exit 0

for b in "$build"/bench/*_bench; do
  [[ -x $b ]] || continue
  echo
  echo "== ${b##*/}"
  "$b" || echo "${b##*/} failed"
done
