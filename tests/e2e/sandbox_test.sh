#!/bin/sh
# The sandbox recipe of the READMEs, run as they print it: the start command
# of the platform's recipe (betpilot sandbox DIR --port N), then every line of
# its second block from the base directory, each of which must succeed; the
# simulator's record must then hold the vote of bets.xml, and a stop of the
# simulator must end the sandbox. What is changed on the way: the program
# (the one of this build, through RUNNER under Wine), the folder (a fresh one)
# and the port (a free one, read from what the sandbox prints).
#   sandbox_test.sh README PLATFORM BIN_DIR [RUNNER]     PLATFORM: linux | windows
set -u
readme=$1 platform=$2 bin=$3 runner=${4:-}
. "$(dirname "$0")/../support/checks.sh"
work=$(mktemp -d)
sandbox_pid=
cleanup() {
    [ -n "$sandbox_pid" ] && kill "$sandbox_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# The account's lock goes to the user's folder: this run's own.
export HOME="$work/home" XDG_RUNTIME_DIR=
mkdir -p "$HOME"

program=$bin/betpilot
[ "$platform" = windows ] && program=$bin/betpilot.exe

# The lines of the fenced block after the marker, without the fences.
recipe() {
    sed -n "/<!-- sandbox-recipe:$2 -->/,/^\`\`\`\$/p" "$1" | sed '1,2d;$d'
}
for part in start try; do
    other=$(dirname "$readme")/README.md
    [ "$other" = "$readme" ] && other=$(dirname "$readme")/README.en.md
    check "the $platform-$part recipe is the same in both READMEs" \
        '[ -n "$(recipe "$readme" $platform-$part)" ] && [ "$(recipe "$readme" $platform-$part)" = "$(recipe "$other" $platform-$part)" ]'
done

start=$(recipe "$readme" "$platform-start")
# shellcheck disable=SC2086
set -- $start
words=$# command=${2:-} option=${4:-} port=${5:-}
check "the recipe starts the sandbox with a folder and a port" \
    '[ $words -eq 5 ] && [ "$command" = sandbox ] && [ "$option" = --port ]'
cd "$work" || exit 1
: >sandbox.out
$runner "$program" sandbox try --port 0 >sandbox.out 2>sandbox.err &
sandbox_pid=$!
url=
n=0
while [ $n -lt 600 ] && [ -z "$url" ]; do
    url=$(tr -d '\r' <sandbox.out | sed -n 's|^what the simulator recorded: \(http://127.0.0.1:[0-9]*\)/__sim/ledger$|\1|p')
    kill -0 "$sandbox_pid" 2>/dev/null || break
    [ -z "$url" ] && sleep 0.1
    n=$((n + 1))
done
check "the sandbox prints the simulator's address" '[ -n "$url" ]'
if [ -z "$url" ]; then
    cat sandbox.out sandbox.err
    finish
    exit 1
fi
check "it prints the four [URL] settings" \
    '[ $(tr -d "\r" <sandbox.out | grep -c "^ *\(IPAT_TOP\|IPAT\|INFO\|ACCOUNT\)=$url\$") -eq 4 ]'
check "the base directory holds the driver, the settings and bets.xml" \
    '[ -f try/NAVIBOT.exe ] && [ -f try/bets.xml ] && grep -q "^IPAT=$url" try/BETPILOT.ini && grep -q "^INET_ID=" try/BETPILOT.ini'

recipe "$readme" "$platform-try" | tr -d '\r' >try.txt
while read -r first rest; do
    case $first in
        cd) cd "$work/try" || exit 1 ;;
        *betpilot|*betpilot.exe) line="$rest" ;;
        curl) line="$rest" ;;
        *) check "a recipe line this test knows: $first $rest" false; continue ;;
    esac
    [ "$first" = cd ] && continue
    line=$(printf '%s' "$line" | sed "s|http://127.0.0.1:$port|$url|g")
    if [ "$first" = curl ]; then
        # shellcheck disable=SC2086
        curl $line >"$work/curl.out" 2>&1
        status=$?
        check "curl $line" '[ $status -eq 0 ]'
    else
        # shellcheck disable=SC2086
        $runner "$program" $line >"$work/out.txt" 2>"$work/err.txt"
        status=$?
        check "betpilot $line" '[ $status -eq 0 ]'
        [ $status -eq 0 ] || cat "$work/err.txt"
    fi
done <"$work/try.txt"

ledger=$(curl -s "$url/__sim/ledger")
check "the simulator recorded the vote of bets.xml: three bets, 600 yen" \
    'printf "%s" "$ledger" | python3 -c "import json,sys; v=json.load(sys.stdin)[\"votes\"]; sys.exit(not (len(v) == 1 and len(v[0][\"bets\"]) == 3 and v[0][\"total\"] == 600))"'

curl -s -d '' "$url/__sim/stop" >/dev/null
n=0
while kill -0 "$sandbox_pid" 2>/dev/null && [ $n -lt 300 ]; do
    sleep 0.1
    n=$((n + 1))
done
wait "$sandbox_pid"
status=$?
sandbox_pid=
check "the sandbox ends with the simulator, status 0" '[ $status -eq 0 ]'
finish
