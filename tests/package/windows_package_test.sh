#!/bin/sh
# The Windows zip as a newcomer unpacks it, its programs run under Wine
# against ipatsim (through tests/support/with-ipatsim): for each architecture,
# x86 under 32-bit Wine and x64 under 64-bit Wine, a base directory of the
# package's own BETPILOT.DLL, NAVIBOT.exe and betpilot.exe, where
# betpilot.exe stores the credentials and calls 740 with its document going
# to a file, and the README's C example, compiled with MinGW against the
# package's header and import library, reads the balance. The five-minute
# start: the sandbox of each front end, x86\betpilot.exe too (with the
# simulator of x64\), makes a folder whose library the C example of that
# architecture loads and calls (740 against the simulator), while the example
# of the other architecture is told that the DLL is not its own and which
# folder to take. The 32-bit sample, started in the package's root, stores
# the credentials through the library of x86\ (the sample's own test, given
# the package).
#   windows_package_test.sh ZIP WIN32_BIN_DIR README
set -u
zip=$(realpath "$1") bin=$(realpath "$2") readme=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../cmake/wine-run
. "$here/../support/checks.sh"
work=$(mktemp -d)
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
# The prefix of scripts/test, or one made here as it makes it.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/betpilot-wine}"
export WINEPREFIX
if [ ! -d "$WINEPREFIX" ]; then
    xvfb-run -a "$wine_run" wineboot -i >/dev/null 2>&1
    "$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
fi

mkdir "$work/package"
(cd "$work/package" && cmake -E tar xf "$zip")
check "the zip unpacks" '[ -f "$work/package/include/betpilot.h" ]'
sed -n '/^```c$/,/^```$/p' "$readme" | sed '1d;$d' >"$work/app.c"
check "the README has its C example" '[ -s "$work/app.c" ]'
balance=$(printf '100,000円' | iconv -f UTF-8 -t CP932)
cr=$(printf '\r')

# Starts the package's sandbox of $1 on the folder $2 (a free port): its
# address in url, its process in sandbox_pid.
sandbox_pid=
start_sandbox() {
    : >"$work/sandbox.out"
    "$wine_run" "$work/package/$1/betpilot.exe" sandbox "$(winpath "$2")" --port 0 >"$work/sandbox.out" 2>"$work/sandbox.err" &
    sandbox_pid=$!
    url=
    n=0
    while [ $n -lt 1200 ] && [ -z "$url" ]; do
        url=$(tr -d '\r' <"$work/sandbox.out" | sed -n 's|^what the simulator recorded: \(http://127.0.0.1:[0-9]*\)/__sim/ledger$|\1|p')
        kill -0 "$sandbox_pid" 2>/dev/null || break
        [ -z "$url" ] && sleep 0.1
        n=$((n + 1))
    done
    [ -n "$url" ] || cat "$work/sandbox.out" "$work/sandbox.err"
}
stop_sandbox() {
    curl -s -d '' "$url/__sim/stop" >/dev/null
    wait "$sandbox_pid"
    stopped=$?
    sandbox_pid=
}
trap '[ -n "$sandbox_pid" ] && kill "$sandbox_pid" 2>/dev/null; rm -rf "$work"' EXIT

for arch in x86 x64; do
    case $arch in
        x86) triple=i686-w64-mingw32 machine=014c ;;
        x64) triple=x86_64-w64-mingw32 machine=8664 ;;
    esac
    from=$work/package/$arch base=$work/base-$arch
    mkdir "$base"
    cp "$from/BETPILOT.DLL" "$from/NAVIBOT.exe" "$from/betpilot.exe" "$base/"
    printf '[HTTP]\r\nCA_FILE=%s\r\n' "$(winpath "$IPATSIM_CA_FILE")" >"$base/NAVIBOT.ini"
    printf '[DLL]\r\nACCOUNT_DIR=%s\r\n[URL]\r\nIPAT_TOP=%s\r\nIPAT=%s\r\nINFO=%s\r\nACCOUNT=%s\r\n' \
        "$(winpath "$base/accounts")" "$IPATSIM_HTTP_URL" "$IPATSIM_HTTPS_URL" "$IPATSIM_HTTPS_URL" \
        "$IPATSIM_HTTPS_URL" >"$base/BETPILOT.ini"
    header=$(od -An -tu4 -j60 -N4 "$base/BETPILOT.DLL" | tr -d ' ')
    check "$arch/BETPILOT.DLL is a library for $arch" \
        '[ "$(od -An -tx2 -j$((header + 4)) -N2 "$base/BETPILOT.DLL" | tr -d " ")" = $machine ]'

    (cd "$base" && "$wine_run" betpilot.exe config A1B2C3D4 12345678 1234 5678 >/dev/null 2>"$work/$arch-config.err")
    check "$arch: betpilot.exe stores the credentials" '[ $? -eq 0 ] || { cat "$work/$arch-config.err"; false; }'
    (cd "$base" && "$wine_run" betpilot.exe call 740 >"$work/$arch-740.xml" 2>"$work/$arch-740.err")
    check "$arch: betpilot.exe call 740 through the package's NAVIBOT.exe" \
        '[ $? -eq 0 ] && grep -q "<buy_limit_money>$balance</buy_limit_money>" "$work/$arch-740.xml" ||
         { cat "$work/$arch-740.err"; false; }'
    check "$arch: its document reaches the file with CR LF line ends" \
        '[ "$(grep -c "$cr\$" "$work/$arch-740.xml")" = "$(wc -l <"$work/$arch-740.xml")" ] &&
         ! grep -q "$cr$cr" "$work/$arch-740.xml"'

    # (Given the package's import library too, which it needs not: it loads
    # the DLL itself.)
    "$triple-gcc" -o "$base/app.exe" "$work/app.c" -I "$work/package/include" "$from/libbetpilot.dll.a" \
        >"$work/$arch-gcc.log" 2>&1
    check "$arch: the README's C example compiles against the package" \
        '[ $? -eq 0 ] || { cat "$work/$arch-gcc.log"; false; }'
    (cd "$base" && "$wine_run" app.exe "$(winpath "$base")" >"$work/$arch-app.out" 2>&1)
    check "$arch: it reads the balance" \
        '[ $? -eq 0 ] && [ "$(tr -d "\r" <"$work/$arch-app.out")" = "$balance" ] || { cat "$work/$arch-app.out"; false; }'

    start_sandbox $arch "$work/sandbox-$arch"
    check "$arch/betpilot.exe sandbox starts the simulator of x64/" '[ -n "$url" ]'
    check "$arch: the sandbox's folder has the $arch library" \
        'cmp -s "$work/sandbox-$arch/BETPILOT.DLL" "$from/BETPILOT.DLL"'
    (cd "$work" && "$wine_run" "$base/app.exe" "$(winpath "$work/sandbox-$arch")" >"$work/$arch-sandbox.out" 2>&1)
    check "$arch: the C example calls from the folder of the $arch sandbox" \
        '[ $? -eq 0 ] && [ "$(tr -d "\r" <"$work/$arch-sandbox.out")" = "$balance" ] || { cat "$work/$arch-sandbox.out"; false; }'
    [ -n "$url" ] && stop_sandbox
done

# Each C example given the folder of the other architecture's sandbox (the
# 32-bit program in the folder of x64\betpilot.exe sandbox).
for arch in x86 x64; do
    other=x64
    [ $arch = x64 ] && other=x86
    (cd "$work" && "$wine_run" "$work/base-$arch/app.exe" "$(winpath "$work/sandbox-$other")" >"$work/$arch-other.out" 2>&1)
    status=$?
    said="$(winpath "$work/sandbox-$other")\\BETPILOT.DLL is not an $arch DLL, and this program is $arch: take $arch\\BETPILOT.DLL of the package ($arch\\betpilot.exe sandbox)"
    check "$arch: the C example in the folder of the $other sandbox says the DLL is not its own, status 1" \
        '[ $status -eq 1 ] && [ "$(tr -d "\r" <"$work/$arch-other.out")" = "$said" ] || { cat "$work/$arch-other.out"; false; }'
done

# Wine's session of the programs above has no display: the sample starts a
# session of its own, on the display xvfb-run gives it.
wineserver -k >/dev/null 2>&1
(cd "$work" && BETPILOT_PACKAGE=$(winpath "$work/package") LC_ALL=en_US.UTF-8 \
    xvfb-run -a "$wine_run" "$bin/betpilot_sample_tests.exe" \
    --gtest_filter='SampleProgramInThePackage.*' >"$work/sample.log" 2>&1)
check "the 32-bit sample in the package's root uses the library of x86\\" \
    '[ $? -eq 0 ] && grep -q "PASSED.*1 test" "$work/sample.log" || { cat "$work/sample.log"; false; }'
finish
