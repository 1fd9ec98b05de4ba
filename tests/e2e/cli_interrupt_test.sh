#!/bin/sh
# Ctrl+C during `betpilot call 320` of two batches, against ipatsim (run
# through with-ipatsim, the test day of data/race-day.json) with the real
# driver: SIGINT while the first batch's execution is out. The front end
# asks the library to stop, the batch out is seen through and the second is
# never sent; it says what became of each batch and ends with status 130.
# The same request called again sends the rest only. When the batch out is
# lost (its answer dropped), the front end names its journal id, with which
# the vote is settled by hand.
#   cli_interrupt_test.sh BIN_DIR
set -u
bin=$(cd "$1" && pwd)
base=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    rm -rf "$base"
}
trap cleanup EXIT
. "$(dirname "$0")/../support/checks.sh"
cp "$bin/NAVIBOT.exe" "$bin/libbetpilot.so" "$base/"
printf '[HTTP]\nCA_FILE=%s\n' "$IPATSIM_CA_FILE" >"$base/NAVIBOT.ini"
# A lost answer is looked for up to a minute: only the interrupt ends the
# looking early.
printf '[DLL]\nMODE=1\nACCOUNT_DIR=%s\nVOTE_CHECK_WAIT_MS=60000\n[URL]\nIPAT_TOP=%s\nIPAT=%s\nINFO=%s\nACCOUNT=%s\n' \
    "$base/accounts" "$IPATSIM_HTTP_URL" "$IPATSIM_HTTPS_URL" "$IPATSIM_HTTPS_URL" "$IPATSIM_HTTPS_URL" \
    >"$base/BETPILOT.ini"
cd "$base" || exit 1
cli=$bin/betpilot
"$cli" config A1B2C3D4 12345678 1234 5678 2>/dev/null

ledger() { curl -s "$IPATSIM_HTTP_URL/__sim/ledger"; }
# The simulator's votes: their number and receipts ("1 0001").
votes() {
    ledger | python3 -c 'import json,sys; v=json.load(sys.stdin)["votes"]; print(" ".join([str(len(v))] + [x["receipt"] for x in v]))'
}
executions() { ledger | python3 -c 'import json,sys; print(sum(r["path"] == "/pw_070_i.cgi" for r in json.load(sys.stdin)["requests"]))'; }
# 60 bets of KIND (TAN, FUKU) on horses 1..6 of ten open races of the test
# day, 100 yen each or MONEY: two batches (50 and 10).
bets() {
    for race in 5,3 5,4 5,5 5,6 5,7 5,8 5,9 5,10 8,3 8,5; do
        for horse in 01 02 03 04 05 06; do
            printf '20261213,%s,%s,NORMAL,%s,%s,-\r\n' "$race" "$1" "${2:-100}" "$horse"
        done
    done
}
# Runs `betpilot call 320 --file FILE --utf8` and sends it SIGINT once the
# simulator has received one more vote execution, and with "second" SIGINT
# again once the first was taken: status, out.txt, err.txt.
call_interrupted() {
    before=$(executions)
    "$cli" call 320 --file "$1" --utf8 >out.txt 2>err.txt &
    pid=$!
    n=0
    while [ "$(executions)" -le "$before" ] && kill -0 $pid 2>/dev/null && [ $n -lt 600 ]; do
        sleep 0.05
        n=$((n + 1))
    done
    kill -INT $pid
    if [ "${2:-}" = second ]; then
        n=0
        while ! grep -q "Ctrl+C" err.txt && [ $n -lt 600 ]; do
            sleep 0.05
            n=$((n + 1))
        done
        kill -INT $pid
    fi
    wait $pid
    status=$?
    pid=
}

bets TAN >tan.csv
# The first execution is answered after 4 s: Ctrl+C comes while it is out.
curl -s -d '{"path":"/pw_070_i.cgi","action":"delay","ms":4000}' "$IPATSIM_HTTP_URL/__sim/fault" >/dev/null
call_interrupted tan.csv
receipt=$(sed -n 's/^batch 1: placed \([0-9]\{4\}\)$/\1/p' err.txt)
check "interrupted: status 130" '[ $status -eq 130 ]'
check "batch 1 was seen through and placed, batch 2 not sent" \
    '[ -n "$receipt" ] && grep -qx "batch 2: not_sent" err.txt && [ "$(grep -c "^batch " err.txt)" -eq 2 ]'
check "the result is 930 and the interrupt is said" 'grep -qx "result: 930" err.txt && grep -q "interrupted" err.txt'
check "the simulator holds batch 1 alone, 50 bets under its receipt" '[ "$(votes)" = "1 $receipt" ] &&
    [ "$(ledger | python3 -c "import json,sys; print(len(json.load(sys.stdin)[\"votes\"][0][\"bets\"]))")" = 50 ]'
check "no exchange file is left in the base directory" '[ ! -e NAVIBOT.dat ]'
call_id=$(tr -d '\r' <BETPILOT.journal | sed -n 's/^.* call id=\([^ ]*\) code=320 result=930 .* results=0 sum=[0-9a-f]*$/\1/p')
"$cli" journal --utf8 >journal.txt 2>/dev/null
check "the journal ends the call with 930 after one batch, placed under the receipt" '[ -n "$call_id" ] &&
    grep -q "受付番号$receipt (placed, receipt $receipt)  id=$call_id-1\$" journal.txt &&
    ! grep -q "id=$call_id-2" journal.txt'
cp err.txt interrupted_err.txt

"$cli" call 320 --file tan.csv >/dev/null 2>err.txt
status=$?
check "the same request called again sends batch 2 only" '[ $status -eq 0 ] &&
    grep -qx "batch 1: placed $receipt" err.txt && grep -q "^batch 2: placed [0-9]\{4\}$" err.txt &&
    [ "$(votes | cut -d" " -f1)" = 2 ]'

# The answer of the next execution is lost: the library looks for the vote
# among the receipts until it is asked to stop, and cannot tell.
bets FUKU >fuku.csv
curl -s -d '{"path":"/pw_070_i.cgi","action":"drop"}' "$IPATSIM_HTTP_URL/__sim/fault" >/dev/null
call_interrupted fuku.csv
id=$(sed -n 's/^  journal: .*  id=//p' err.txt)
check "a lost batch interrupted: status 130, batch 1 unknown, batch 2 not sent, nothing new placed" '
    [ $status -eq 130 ] && grep -qx "batch 1: unknown" err.txt && grep -qx "batch 2: not_sent" err.txt &&
    [ "$(votes | cut -d" " -f1)" = 2 ]'
check "the front end names the unknown vote's journal id and how to settle it" '[ -n "$id" ] &&
    grep -q "betpilot journal settle $id placed" err.txt && grep -q "betpilot journal settle $id not-placed" err.txt'
check "no unknown batch, no settling named after the first interrupt" '! grep -q "journal settle" interrupted_err.txt'
# A script takes the id from the journal (--utf8: LF line ends) and settles.
open_id=$("$cli" journal --utf8 2>/dev/null | sed -n 's/^.*結果不明 (outcome unknown.*)  id=//p')
"$cli" journal settle "$open_id" not-placed >/dev/null 2>err.txt
status=$?
check "it is the journal's open vote, and settles by hand with it" '[ "$open_id" = "$id" ] && [ $status -eq 0 ]'

# A second Ctrl+C ends the program at once, the execution still out: it
# comes once the first has been taken (the front end said so), and the
# program ends before the call could say anything of its batches.
bets TAN 200 >tan200.csv
curl -s -d '{"path":"/pw_070_i.cgi","action":"delay","ms":4000}' "$IPATSIM_HTTP_URL/__sim/fault" >/dev/null
call_interrupted tan200.csv second
check "a second Ctrl+C: ended by it, before any batch or result is said" '[ $status -eq 130 ] &&
    grep -q "Ctrl+C" err.txt && ! grep -q "^batch \|^result: " err.txt'

finish
