#!/bin/sh
# The sandbox keeps its day: stopped with Ctrl+C and started again on its
# folder, the simulator still holds the votes, and the library's records of
# the simulated account (its claims, in the sandbox's own account folder)
# agree with them, so that a new vote is placed under the next receipt
# number. --new-day starts over, removing the simulator's day, the journal and
# the account folder. A second sandbox on the port of a running one is
# refused.
#   sandbox_restart_test.sh BIN_DIR
set -u
bin=$(cd "$1" && pwd) || exit 1
. "$(dirname "$0")/../support/checks.sh"
work=$(mktemp -d)
dir=$work/try
sandbox_pid=
cleanup() {
    [ -n "$sandbox_pid" ] && kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid"
    rm -rf "$work"
}
trap cleanup EXIT
# The library's records go to the user's folder unless told otherwise: this
# run's own, which must stay without them.
export HOME="$work/home" XDG_RUNTIME_DIR=
mkdir -p "$HOME"
cd "$work" || exit 1

# Starts the sandbox on $dir with the options given and waits for it to
# print the simulator's address: url (empty when it did not start).
start() {
    # Emptied first: the child opens it a moment later, and the last
    # sandbox's address must not be read meanwhile.
    : >"$work/sandbox.out"
    "$bin/betpilot" sandbox "$dir" "$@" >"$work/sandbox.out" 2>"$work/sandbox.err" &
    sandbox_pid=$!
    url=
    n=0
    while [ $n -lt 600 ] && [ -z "$url" ]; do
        url=$(sed -n 's|^what the simulator recorded: \(http://127.0.0.1:[0-9]*\)/__sim/ledger$|\1|p' "$work/sandbox.out")
        kill -0 "$sandbox_pid" 2>/dev/null || break
        [ -z "$url" ] && sleep 0.1
        n=$((n + 1))
    done
    [ -n "$url" ] || cat "$work/sandbox.out" "$work/sandbox.err"
}
# Stops it as a person does, with Ctrl+C: its exit status in stopped.
stop() {
    kill -INT "$sandbox_pid"
    wait "$sandbox_pid"
    stopped=$?
    sandbox_pid=
}
# Votes bets.xml from the base directory: the exit status in status, what
# the call said about the batch in batch.
vote() {
    (cd "$dir" && "$bin/betpilot" call 320 --file bets.xml >"$work/call.out" 2>"$work/call.err")
    status=$?
    batch=$(grep '^batch 1: ' "$work/call.err")
    [ $status -eq 0 ] || cat "$work/call.err"
}
# The simulator's votes: their number and receipt numbers ("2 0001 0002").
votes() {
    curl -s "$url/__sim/ledger" |
        python3 -c 'import json,sys; v=json.load(sys.stdin)["votes"]; print(" ".join([str(len(v))] + [x["receipt"] for x in v]))'
}

start --port 0
check "the sandbox starts" '[ -n "$url" ]'
[ -n "$url" ] || { finish; exit 1; }
check "a new day, and the account folder inside the sandbox" \
    'grep -q "^the simulator begins a new day$" sandbox.out && grep -q "^ACCOUNT_DIR=accounts" try/BETPILOT.ini'
vote
check "the first vote: 0001, result 0" '[ $status -eq 0 ] && [ "$batch" = "batch 1: placed 0001" ]'
check "the library's claims lie in the sandbox's folder, none in the user's" \
    'ls try/accounts/*.claims >/dev/null 2>&1 && [ -z "$(find "$HOME" -name "*.claims")" ]'

# A second sandbox on the same port: refused, the running one untouched.
port=${url##*:}
"$bin/betpilot" sandbox "$dir" --port "$port" >second.out 2>second.err &
second=$!
n=0
while kill -0 $second 2>/dev/null && [ $n -lt 300 ]; do
    sleep 0.1
    n=$((n + 1))
done
kill $second 2>/dev/null
wait $second
status=$?
check "a second sandbox on port $port ends non-zero, naming the port" \
    '[ $status -ne 0 ] && grep -q "127.0.0.1 port $port " second.err && ! grep -q "^what the simulator recorded" second.out'
[ $status -ne 0 ] || cat second.out second.err
check "the first goes on with its vote" '[ "$(votes)" = "1 0001" ]'

stop
check "Ctrl+C ends the sandbox, status 0" '[ $stopped -eq 0 ]'
start --port 0
check "started again, it goes on with the day" \
    'grep -q "^the simulator goes on with its day of 2009-03-29: 1 vote, the last receipt 0001$" sandbox.out'
check "the ledger still holds the vote" '[ "$(votes)" = "1 0001" ]'
vote
check "the next vote: 0002, result 0" '[ $status -eq 0 ] && [ "$batch" = "batch 1: placed 0002" ]'
check "the ledger holds both" '[ "$(votes)" = "2 0001 0002" ]'

stop
start --port 0 --new-day
check "--new-day names what it removed" \
    'grep -qx "new day: removed $dir/ipatsim-day.json (the simulator.s day)" sandbox.out &&
     grep -q "^new day: removed $dir/BETPILOT.journal (the vote journal)$" sandbox.out &&
     grep -q "^new day: removed $dir/accounts (" sandbox.out &&
     grep -q "^the simulator begins a new day$" sandbox.out'
check "the ledger is empty, the journal and the account folder are gone" \
    '[ "$(votes)" = "0" ] && [ ! -e try/BETPILOT.journal ] && [ ! -e try/accounts ]'
vote
check "the first vote of the new day: 0001, result 0" '[ $status -eq 0 ] && [ "$batch" = "batch 1: placed 0001" ]'
stop
finish
