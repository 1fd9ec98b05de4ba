#!/bin/sh
# The sandbox takes only a folder that is missing, empty or its own. Another
# folder (a base directory of a real account with its credentials and the
# service's addresses, a folder of other files, a sandbox's folder switched
# to the service, a file) is refused with exit status 2 and a message naming
# the file that makes it another's, and stays byte for byte as it was, with
# --new-day too. Its own folder is taken up again: one with the sandbox's
# mark, one made before the mark was written (known by its BETPILOT.ini), one
# left half made by a start that stopped. --force takes another's folder.
#   sandbox_folder_test.sh BIN_DIR
set -u
bin=$(cd "$1" && pwd) || exit 1
. "$(dirname "$0")/../support/checks.sh"
work=$(mktemp -d)
sandbox_pid=
cleanup() {
    [ -n "$sandbox_pid" ] && kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid"
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_RUNTIME_DIR=
mkdir -p "$HOME"
cd "$work" || exit 1

# Every entry of a folder with its type, mode, size, time and contents.
snapshot() {
    (cd "$1" && find . -printf '%y %m %s %T@ %p\n' | sort && find . -type f -exec sha256sum {} + | sort)
}
# Starts the sandbox on $1 with the options after it; url is the simulator's
# address once it runs, empty when the sandbox ended first (its status in
# status then).
start() {
    dir=$1
    shift
    # Emptied first: the child opens it a moment later, and the last
    # sandbox's address must not be read meanwhile.
    : >"$work/sandbox.out"
    "$bin/betpilot" sandbox "$dir" --port 0 --utf8 "$@" >"$work/sandbox.out" 2>"$work/sandbox.err" &
    sandbox_pid=$!
    url=
    n=0
    while [ $n -lt 600 ] && [ -z "$url" ]; do
        url=$(sed -n 's|^what the simulator recorded: \(http://127.0.0.1:[0-9]*\)/__sim/ledger$|\1|p' "$work/sandbox.out")
        kill -0 "$sandbox_pid" 2>/dev/null || break
        [ -z "$url" ] && sleep 0.1
        n=$((n + 1))
    done
    if [ -z "$url" ]; then
        wait "$sandbox_pid"
        status=$?
        sandbox_pid=
    fi
}
# Stops it as a person does, with Ctrl+C (killed after 30 s); counts the
# stops that did not end it with status 0.
bad_stops=0
stop() {
    kill -INT "$sandbox_pid"
    n=0
    while kill -0 "$sandbox_pid" 2>/dev/null && [ $n -lt 300 ]; do
        sleep 0.1
        n=$((n + 1))
    done
    kill -KILL "$sandbox_pid" 2>/dev/null
    wait "$sandbox_pid" || bad_stops=$((bad_stops + 1))
    sandbox_pid=
}
vote() {
    (cd "$1" && "$bin/betpilot" call 320 --file bets.xml >"$work/call.out" 2>"$work/call.err")
    batch=$(grep '^batch 1: ' "$work/call.err")
}

# ---- Folders of others -------------------------------------------------------

# A real account's base directory: its driver, credentials stored by config,
# the service's addresses (the defaults, and one written out), a journal.
account() {
    mkdir "$1"
    cp "$bin/NAVIBOT.exe" "$1/"
    printf '[DLL]\r\nMODE=1\r\n[URL]\r\nIPAT=https://www.ipat.jra.go.jp\r\n' >"$1/BETPILOT.ini"
    (cd "$1" && "$bin/betpilot" config Z9Y8X7W6 87654321 4321 8765 >/dev/null 2>&1)
    printf 'a journal of real votes\n' >"$1/BETPILOT.journal"
}
# A sandbox's folder switched to the service as the READMEs tell: the [URL]
# keys and ACCOUNT_DIR removed, the person's own credentials stored.
switched() {
    start "$1"
    stop
    grep -v '^\(IPAT_TOP\|IPAT\|INFO\|ACCOUNT\|ACCOUNT_DIR\)=' "$1/BETPILOT.ini" >"$work/ini" && cp "$work/ini" "$1/BETPILOT.ini"
    (cd "$1" && "$bin/betpilot" config Z9Y8X7W6 87654321 4321 8765 >/dev/null 2>&1)
}
# Settings that point at a simulator but keep the account's records in the
# user's folder.
shared_accounts() {
    mkdir "$1"
    printf '[URL]\nIPAT_TOP=http://127.0.0.1:8931\nIPAT=http://127.0.0.1:8931\nINFO=http://127.0.0.1:8931\nACCOUNT=http://127.0.0.1:8931\n' \
        >"$1/BETPILOT.ini"
}
documents() {
    mkdir "$1"
    echo letter >"$1/letter.txt"
    echo notes >"$1/notes.txt"
}
a_file() { echo text >"$1"; }

# name | how it is made | the file named | what the message says of it | options
while IFS='|' read -r name make named says options; do
    [ -n "$name" ] || continue
    dir=$work/$name
    $make "$dir"
    before=$(snapshot "$dir" 2>&1; [ -f "$dir" ] && sha256sum "$dir")
    # shellcheck disable=SC2086
    start "$dir" $options
    check "$name: refused, status 2" '[ -z "$url" ] && [ "$status" -eq 2 ]'
    [ -z "$url" ] || stop
    named_path=$dir${named:+/$named}
    check "$name: the message names $named_path: $says" \
        'grep -qF "$named_path: $says" sandbox.err && grep -qF "$dir はサンドボックスのフォルダではありません。$named_path: " sandbox.err ||
         { cat sandbox.err; false; }'
    check "$name: it tells of an empty folder and of --force" 'grep -q "^betpilot: .*--force" sandbox.err'
    check "$name: the folder is byte for byte as it was" \
        '[ "$before" = "$(snapshot "$dir" 2>&1; [ -f "$dir" ] && sha256sum "$dir")" ]'
done <<'EOF'
account|account|BETPILOT.ini|its [URL] IPAT_TOP IPAT INFO ACCOUNT do not point at a simulator (http://127.0.0.1:PORT; a key not set is the service's address), its [DLL] ACCOUNT_DIR is not accounts, and it holds stored credentials; nothing was changed|
account-new-day|account|BETPILOT.ini|its [URL] IPAT_TOP IPAT INFO ACCOUNT do not point at a simulator|--new-day
switched|switched|BETPILOT.ini|its [URL] IPAT_TOP IPAT INFO ACCOUNT do not point at a simulator (http://127.0.0.1:PORT; a key not set is the service's address), its [DLL] ACCOUNT_DIR is not accounts, and it holds stored credentials|
shared-accounts|shared_accounts|BETPILOT.ini|its [DLL] ACCOUNT_DIR is not accounts; nothing|
documents|documents|letter.txt|it is not the sandbox's (the folder holds neither BETPILOT-SANDBOX.txt nor BETPILOT.ini; 1 other entry besides)|--new-day
a-file|a_file||it is not a folder|
EOF

# ---- Its own folders ------------------------------------------------------------

start "$work/own"
check "an empty folder: the sandbox starts and marks it" '[ -n "$url" ] && [ -f own/BETPILOT-SANDBOX.txt ]'
vote "$work/own"
check "a vote in it: 0001" '[ "$batch" = "batch 1: placed 0001" ]'
stop
# A program of the person's own beside the sandbox's files changes nothing.
echo 'print(1)' >own/mine.py
start "$work/own"
check "started again with the mark: it goes on with its day" \
    '[ -n "$url" ] && grep -q "^the simulator goes on with its day of 2009-03-29: 1 vote, the last receipt 0001$" sandbox.out'
stop
rm own/BETPILOT-SANDBOX.txt
start "$work/own"
check "a folder made before the mark (its BETPILOT.ini the sandbox's): it goes on with its day and is marked" \
    '[ -n "$url" ] && grep -q "^the simulator goes on with its day of 2009-03-29: 1 vote" sandbox.out && [ -f own/BETPILOT-SANDBOX.txt ]'
vote "$work/own"
check "the next vote: 0002" '[ "$batch" = "batch 1: placed 0002" ]'
stop

# A first start that stopped half way (its port taken): the mark and the
# driver, no settings yet.
"$bin/ipatsim" --http-port 0 --bind 127.0.0.1 >sim.out 2>sim.err &
sim_pid=$!
n=0
while [ $n -lt 300 ] && ! grep -q 'http=' sim.out; do
    sleep 0.1
    n=$((n + 1))
done
taken=$(sed -n 's/.*http=\([0-9]*\).*/\1/p' sim.out)
"$bin/betpilot" sandbox "$work/half" --port "$taken" >sandbox.out 2>sandbox.err
status=$?
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null
check "a start on a taken port fails, leaving the mark and no settings" \
    '[ $status -ne 0 ] && [ -f half/BETPILOT-SANDBOX.txt ] && [ ! -e half/BETPILOT.ini ]'
start "$work/half"
check "the next start takes that folder" '[ -n "$url" ] && grep -q "^IPAT=http://127.0.0.1:" half/BETPILOT.ini'
stop

# ---- --force ----------------------------------------------------------------------

account "$work/forced"
start "$work/forced" --force
check "--force takes another's folder" \
    '[ -n "$url" ] && grep -q "^IPAT=$url" forced/BETPILOT.ini && grep -q "^ACCOUNT_DIR=accounts" forced/BETPILOT.ini &&
     [ -f forced/BETPILOT-SANDBOX.txt ]'
vote "$work/forced"
check "a vote in it reaches the simulator" '[ "$batch" = "batch 1: placed 0001" ]'
stop
start "$work/forced"
check "then it is the sandbox's own: started again without --force, it goes on with its day" \
    '[ -n "$url" ] && grep -q "^the simulator goes on with its day of 2009-03-29: 1 vote" sandbox.out'
stop
check "every Ctrl+C ended the sandbox with status 0" '[ $bad_stops -eq 0 ]'
finish
