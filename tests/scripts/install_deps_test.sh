#!/usr/bin/env bash
# What scripts/install-deps.sh decides about the 32-bit Wine, and that its
# kernel check tells what the kernel really does with a 32-bit program. It
# installs nothing: apt-get, dpkg and dpkg-query are stand-ins that log.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# shellcheck source=/dev/null
source "$script"

# The truth, from the toolchain rather than from the script's own bytes: a
# static 32-bit program assembled and linked here, run.
printf '.globl _start\n_start: movl $1,%%eax\nmovl $42,%%ebx\nint $0x80\n' >"$work/exit42.s"
as --32 -o "$work/exit42.o" "$work/exit42.s"
ld -m elf_i386 -static -o "$work/exit42" "$work/exit42.o"
ran=0
"$work/exit42" 2>/dev/null || ran=$?
kernel=no
((ran == 42)) && kernel=yes
check=no
kernel_runs_32_bit && check=yes
echo "a 32-bit program runs here: $kernel; the script's check says: $check"
[[ $check == "$kernel" ]] || fail "the check says $check, the kernel says $kernel"
[[ -z $(find "${TMPDIR:-/tmp}" -maxdepth 1 -name 'marrowick-probe.*' -newer "$work/exit42.o") ]] ||
  fail "the check left its probe behind"

# The probe the check runs is that same program: a 32-bit executable whose
# entry exits with 42.
printf "$i386_probe" >"$work/probe"
header=$(readelf -h "$work/probe")
for field in "Class: *ELF32" "Machine: *Intel 80386" "Type: *EXEC" "Entry point address: *0x8048054"; do
  grep -q "$field" <<<"$header" || fail "probe header: no $field in $header"
done
code=$(objdump -D -b binary -m i386 --start-address=0x54 "$work/probe" | grep -E '^ +[0-9a-f]+:' |
  awk -F'\t' '{print $3}' | tr -s ' ' | tr '\n' ';')
[[ $code == "mov \$0x1,%eax;mov \$0x2a,%ebx;int \$0x80;" ]] || fail "probe code: $code"

# main, with package tools that only log. `installed` lists what dpkg-query
# finds; wine32:i386 is missing unless WINE32 is set.
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'TOOL'
#!/bin/sh
[ "$3" = wine32:i386 ] && [ -z "${WINE32:-}" ] && exit 1
printf 'install ok installed'
TOOL
cat >"$work/bin/dpkg" <<'TOOL'
#!/bin/sh
echo "dpkg $*" >>"$LOG"
case "$1" in --print-architecture) echo amd64 ;; esac
TOOL
cat >"$work/bin/apt-get" <<'TOOL'
#!/bin/sh
echo "apt-get $*" >>"$LOG"
TOOL
chmod +x "$work/bin/"*

run_main() { # $1: what the kernel check answers (real, yes or no)
  : >"$work/log"
  (
    export PATH="$work/bin:$PATH" LOG="$work/log"
    case $1 in
      yes) kernel_runs_32_bit() { return 0; } ;;
      no) kernel_runs_32_bit() { return 1; } ;;
    esac
    main
  ) >"$work/out"
}

run_main real
if [[ $kernel == no ]]; then
  grep -q "^Leaving out the 32-bit Wine (wine32:i386): this kernel cannot run 32-bit programs" "$work/out" ||
    fail "no notice: $(cat "$work/out")"
  [[ $(wc -l <"$work/out") == 1 ]] || fail "more than the notice: $(cat "$work/out")"
  ! grep -q -e i386 -e apt-get "$work/log" || fail "it went on to install: $(cat "$work/log")"
fi

run_main yes
grep -qx "dpkg --add-architecture i386" "$work/log" || fail "i386 not added: $(cat "$work/log")"
grep -qx "apt-get update -q" "$work/log" || fail "no update: $(cat "$work/log")"
grep -qx "apt-get install -y -q --no-install-recommends wine32:i386" "$work/log" ||
  fail "wine32 not installed: $(cat "$work/log")"
[[ $(grep -n add-architecture "$work/log" | cut -d: -f1) -lt $(grep -n "apt-get update" "$work/log" | cut -d: -f1) ]] ||
  fail "i386 added after the update: $(cat "$work/log")"
! grep -q "Leaving out" "$work/out" || fail "a notice where wine32 goes in"

# Already there: nothing to do.
WINE32=1 run_main yes
[[ ! -s $work/log || -z $(grep -v -e --print-architecture "$work/log") ]] ||
  fail "work where everything is installed: $(cat "$work/log")"

# Installed on a kernel that cannot run it: told how to take it out, nothing done.
WINE32=1 run_main no
grep -q "apt-get remove wine32:i386" "$work/out" || fail "no advice: $(cat "$work/out")"
[[ -z $(grep -v -e --print-architecture "$work/log") ]] || fail "acted: $(cat "$work/log")"
echo "install-deps decides as the kernel allows"
