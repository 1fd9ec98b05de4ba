#!/bin/sh
# A program of the sandbox's architecture loads the library from the
# sandbox's folder and calls: the Windows sandbox of this build (betpilot.exe
# sandbox, under Wine) makes a base directory, and the READMEs' C example as
# printed, compiled for this build's architecture (x86 for the 32-bit one,
# the caller of a VB6 or 32-bit Office program's kind), runs from another
# folder with the sandbox's folder as its argument: 740 against the
# simulator, status 0. Given a folder whose BETPILOT.DLL is of the other
# architecture (a library built here for it), it says so and names the
# folder of the package to take. The sandbox takes its folder again, and
# refuses, under Windows' paths too, a folder whose BETPILOT.ini is another's.
#   sandbox_caller_test.sh README INCLUDE_DIR BIN_DIR CC OTHER_CC RUNNER
set -u
readme=$1 include=$2 bin=$3 cc=$4 other_cc=$5 runner=$6
. "$(dirname "$0")/../support/checks.sh"
work=$(mktemp -d)
sandbox_pid=
cleanup() {
    [ -n "$sandbox_pid" ] && kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid"
    rm -rf "$work"
}
trap cleanup EXIT
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
pe_machine() {
    header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' '
}
case $(pe_machine "$bin/BETPILOT.DLL") in
    014c) arch=x86 bits=32 ;;
    8664) arch=x64 bits=64 ;;
    *) echo "$bin/BETPILOT.DLL is no library of x86 or x64"; exit 1 ;;
esac
balance=$(printf '100,000円' | iconv -f UTF-8 -t CP932)

sed -n '/^```c$/,/^```$/p' "$readme" | sed '1d;$d' >"$work/app.c"
"$cc" -o "$work/app.exe" "$work/app.c" -I "$include" >"$work/cc.log" 2>&1
check "the README's C example compiles for $arch" '[ $? -eq 0 ] && [ "$(pe_machine "$work/app.exe")" = "$(pe_machine "$bin/BETPILOT.DLL")" ] || { cat "$work/cc.log"; false; }'

cd "$work" || exit 1
# Starts the sandbox on the folder try: its address in url once it runs.
start() {
    : >sandbox.out
    "$runner" "$bin/betpilot.exe" sandbox try --port 0 >sandbox.out 2>sandbox.err &
    sandbox_pid=$!
    url=
    n=0
    while [ $n -lt 1200 ] && [ -z "$url" ]; do
        url=$(tr -d '\r' <sandbox.out | sed -n 's|^what the simulator recorded: \(http://127.0.0.1:[0-9]*\)/__sim/ledger$|\1|p')
        kill -0 "$sandbox_pid" 2>/dev/null || break
        [ -z "$url" ] && sleep 0.1
        n=$((n + 1))
    done
}
start
check "the $arch sandbox starts" '[ -n "$url" ] || { cat sandbox.out sandbox.err; false; }'
check "its folder has the $arch library" '[ "$(pe_machine try/BETPILOT.DLL)" = "$(pe_machine "$bin/BETPILOT.DLL")" ]'
check "it says which programs the folder serves" \
    'tr -d "\r" <sandbox.out | grep -q "^ *BETPILOT.DLL $bits-bit ($arch): for $bits-bit programs only; "'

# From another folder, the sandbox's folder given.
mkdir elsewhere
(cd elsewhere && "$runner" ../app.exe "$(winpath "$work/try")" >../app.out 2>&1)
status=$?
check "the $arch C example loads the sandbox's library and reads the balance, status 0" \
    '[ $status -eq 0 ] && [ "$(tr -d "\r" <app.out)" = "$balance" ] || { cat app.out; false; }'

# A folder whose BETPILOT.DLL is of the other architecture.
mkdir other
printf 'int betpilot_fixture(void) { return 0; }\n' >other.c
"$other_cc" -shared -o other/BETPILOT.DLL other.c >other-cc.log 2>&1
check "a DLL of the other architecture is built" \
    '[ $? -eq 0 ] && [ "$(pe_machine other/BETPILOT.DLL)" != "$(pe_machine "$bin/BETPILOT.DLL")" ] || { cat other-cc.log; false; }'
(cd elsewhere && "$runner" ../app.exe "$(winpath "$work/other")" >../other.out 2>&1)
status=$?
said="$(winpath "$work/other")\\BETPILOT.DLL is not an $arch DLL, and this program is $arch: take $arch\\BETPILOT.DLL of the package ($arch\\betpilot.exe sandbox)"
check "given it, the C example says so, naming the folder to take, status 1" \
    '[ $status -eq 1 ] && [ "$(tr -d "\r" <other.out)" = "$said" ] || { cat other.out; false; }'

# Stops the sandbox through the simulator: its exit status in status.
stop() {
    curl -s -d '' "$url/__sim/stop" >/dev/null
    n=0
    while kill -0 "$sandbox_pid" 2>/dev/null && [ $n -lt 600 ]; do
        sleep 0.1
        n=$((n + 1))
    done
    wait "$sandbox_pid"
    status=$?
    sandbox_pid=
}
stop
check "the sandbox ends with the simulator, status 0" '[ $status -eq 0 ]'
start
check "started again, it takes its folder" '[ -n "$url" ] || { cat sandbox.out sandbox.err; false; }'
[ -n "$url" ] && stop

mkdir account
printf '[DLL]\r\nMODE=1\r\n[URL]\r\nIPAT=https://www.ipat.jra.go.jp\r\n' >account/BETPILOT.ini
"$runner" "$bin/betpilot.exe" sandbox account --port 0 --utf8 >refused.out 2>refused.err
status=$?
check "a folder with another's BETPILOT.ini: refused with status 2, the file named, the folder as it was" \
    '[ $status -eq 2 ] && tr -d "\r" <refused.err | grep -qF "$(winpath "$work/account")\\BETPILOT.ini: its [URL] IPAT_TOP IPAT INFO ACCOUNT do not point" &&
     [ "$(ls account)" = BETPILOT.ini ] || { cat refused.err; false; }'
finish
