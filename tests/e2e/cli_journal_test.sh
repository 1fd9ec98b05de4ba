#!/bin/sh
# The command line front end and the vote journal, without the service: the
# journal shown with its damaged records, votes settled by hand (an open one,
# an unknown id, a settled one), journals that cannot be read (a directory, a
# link to a device) reported without a crash, and request files holding a
# NUL byte refused before the library is asked anything.
#   cli_journal_test.sh BIN_DIR
set -u
bin=$(cd "$1" && pwd)
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
. "$(dirname "$0")/../support/checks.sh"
cd "$base" || exit 1
cli=$bin/betpilot
# The account's claims in a folder of this test's; settling takes the
# account's lock and reads its claims, so the credentials are stored.
printf '[DLL]\r\nACCOUNT_DIR=accounts\r\nLOCK_WAIT_MS=300\r\n' >BETPILOT.ini
"$cli" config A1B2C3D4 12345678 1234 5678 2>/dev/null
claims() { cat accounts/*.claims 2>/dev/null; }

# A record as the library writes it: its bytes, " sum=", their CRC-32 (the
# one gzip keeps in its trailer, least significant byte first), CR LF.
crc() { printf '%s' "$1" | gzip -c | tail -c 8 | head -c 4 | od -An -tx1 | awk '{ print $4 $3 $2 $1 }'; }
record() { printf '%s sum=%s\r\n' "$1" "$(crc "$1")"; }
intent() { record "2026/12/13 10:00:00 intent id=$1 at=1797127200000 batch=1 total=200 known=0 t=T1 bets=&01=10006B101080000000000000001&02=0"; }

{
    intent done
    record "2026/12/13 10:00:02 outcome id=done result=0 receipt=0001 by=page"
    intent open-1
    intent open-2
    record "2026/12/13 10:00:09 outcome id=open-2 result=980 by=unknown"
    # a write cut short: no line end
    printf '2026/12/13 10:01:00 intent id=torn-1 at=1 batch=1 total=100 known=0 t=AB bets=&01=1000'
} >BETPILOT.journal

"$cli" journal --utf8 >shown.txt 2>err.txt
check "journal shows each vote with its id and the torn line as damaged" '[ $? -eq 0 ] &&
    grep -q "投票済み 受付番号0001 (placed, receipt 0001)  id=done" shown.txt &&
    grep -q "結果未確認 (outcome not seen yet: settled by the next call)  id=open-1" shown.txt &&
    grep -q "結果不明 (outcome unknown: .*)  id=open-2" shown.txt &&
    grep -q "^第6行  破損した記録 (damaged record: line 6, 86 bytes: \"2026/12/13 10:01:00 intent id=to...\")" shown.txt &&
    ! grep -q "確認期限切れ" shown.txt && ! grep -q "id=torn-1" shown.txt'

"$cli" journal settle open-1 placed 0042 --utf8 >settled.txt 2>err.txt
check "settling an open vote as placed appends an outcome by hand on a line of its own" '[ $? -eq 0 ] &&
    grep -q "投票済み 受付番号0042 (placed, receipt 0042) 手動で確定 (settled by hand)  id=open-1" settled.txt &&
    tail -c 200 BETPILOT.journal | tr -d "\r" | grep -q "t=AB bets=&01=1000\$" &&
    last=$(tail -n 1 BETPILOT.journal | tr -d "\r") &&
    body=${last% sum=*} &&
    [ "$body" != "${body#* outcome id=open-1 result=0 receipt=0042 by=hand}" ] &&
    [ "$last" = "$body sum=$(crc "$body")" ]'

check "the receipt it names is claimed for the account" 'claims | grep -q " claim day=20261213 receipt=0042 id=open-1 sum="'

"$cli" journal settle open-2 placed 0001 >/dev/null 2>err.txt
status=$?
check "a receipt another vote holds is refused: status 2, nothing written" '[ $status -eq 2 ] &&
    grep -q "receipt 0001 of 20261213 is the vote done.s" err.txt && ! tail -n 1 BETPILOT.journal | grep -q open-2'

"$cli" journal settle open-2 not-placed >/dev/null 2>err.txt
check "settling a vote of unknown outcome as not placed writes result 307 by hand" '[ $? -eq 0 ] &&
    tail -n 1 BETPILOT.journal | grep -q " outcome id=open-2 result=307 by=hand sum=[0-9a-f]\{8\}"'

"$cli" journal --utf8 >shown.txt 2>/dev/null
check "both show as settled by hand" '
    grep -q "未投票 戻値307 (not placed, result 307) 手動で確定 (settled by hand)  id=open-2" shown.txt &&
    grep -q "(placed, receipt 0042) 手動で確定 (settled by hand)  id=open-1" shown.txt'

cp BETPILOT.journal before.journal
# Settling waits for a call that holds the base directory (the library locks
# its lock file with flock, as flock(1) does), and gives up after LOCK_WAIT_MS.
flock BETPILOT.lock sleep 3 &
holder=$!
sleep 0.5
"$cli" journal settle open-1 not-placed >/dev/null 2>err.txt
status=$?
check "a call holding the base directory keeps settling out: status 1, nothing written" '[ $status -eq 1 ] &&
    grep -q "another call holds the base directory" err.txt && cmp -s before.journal BETPILOT.journal'
wait $holder
for args in "open-1 not-placed" "done placed 0009" "no-such-id placed" "open-1 maybe" "open-1 placed 00 42"; do
    # shellcheck disable=SC2086
    "$cli" journal settle $args >/dev/null 2>err.txt
    status=$?
    check "settle $args: status 2, a message, nothing written" '[ $status -eq 2 ] && [ -s err.txt ] &&
        cmp -s before.journal BETPILOT.journal'
done
"$cli" journal settle open-1 not-placed 2>err.txt
check "a settled vote is named as such" 'grep -q "the vote open-1 is settled already" err.txt'
"$cli" journal settle no-such-id placed 2>err.txt
check "an unknown id is named as such" 'grep -q "no vote with id no-such-id in .*BETPILOT.journal" err.txt'

# Journals that cannot be read: a message naming the file and the reason,
# status 1 (no crash: a signal would give 128 and more).
rm BETPILOT.journal
mkdir BETPILOT.journal
"$cli" journal >out.txt 2>err.txt
status=$?
check "a directory in the journal's place: status 1 and why" '[ $status -eq 1 ] &&
    grep -q "cannot read the journal .*BETPILOT.journal: not a plain file" err.txt'
"$cli" journal settle open-1 placed >out.txt 2>err.txt
status=$?
check "settle there: status 1 and why" '[ $status -eq 1 ] && grep -q "cannot read the journal .*BETPILOT.journal" err.txt'
rmdir BETPILOT.journal
ln -s /dev/full BETPILOT.journal
"$cli" journal >out.txt 2>err.txt
status=$?
check "a link to /dev/full in the journal's place: status 1 and why" '[ $status -eq 1 ] &&
    grep -q "cannot read the journal .*BETPILOT.journal: not a plain file" err.txt'
rm BETPILOT.journal
cp before.journal BETPILOT.journal
mkdir BETPILOT.journal.old
"$cli" journal --utf8 >out.txt 2>err.txt
status=$?
check "an unreadable old journal is named, the current one still shown" '[ $status -eq 1 ] &&
    grep -q "cannot read the journal .*BETPILOT.journal.old" err.txt && grep -q "id=open-1" out.txt'
rmdir BETPILOT.journal.old

# The account's claims file as strict as the journal: a damaged record is
# shown and passed over.
printf 'garbage\000\000\r\n' >>"$(ls accounts/*.claims)"
"$cli" journal --utf8 >out.txt 2>err.txt
check "a damaged record of the claims file is shown with the file named" '[ $? -eq 0 ] &&
    grep -q "\.claims 第[0-9]*行  破損した記録 (damaged record: line [0-9]*, 9 bytes: \"garbage\\\\x00\\\\x00\")" out.txt'
if [ "$(id -u)" -ne 0 ]; then
    chmod 000 BETPILOT.journal
    "$cli" journal >out.txt 2>err.txt
    status=$?
    check "a journal that may not be read: status 1 and why" '[ $status -eq 1 ] &&
        grep -q "cannot read the journal .*BETPILOT.journal: " err.txt'
    chmod 600 BETPILOT.journal
fi

# A request file with a NUL byte: the library would see the bets before it
# only. Refused before the library is asked: no call starts (no call log).
printf '20261213,6,11,TAN,NORMAL,100,01\r\n\0002026121,6,11,TAN,NORMAL,100,02\r\n' >nul.txt
"$cli" call 320 --file nul.txt --log call.log >out.txt 2>err.txt
status=$?
check "a request file holding a NUL byte is refused, nothing sent" '[ $status -ne 0 ] &&
    grep -q "nul.txt holds a NUL byte (at byte 33)" err.txt && [ ! -e call.log ] && [ ! -e NAVIBOT.dat ]'
tr -d "\000" <nul.txt >clean.txt
"$cli" call 320 --file clean.txt --log call.log >out.txt 2>err.txt
check "the same file without it goes to the library (which logs the call)" '[ -s call.log ] &&
    ! grep -q "NUL byte" err.txt'
printf '<ipat>\r\n  <a>1</a>\0<b>2</b>\r\n</ipat>\r\n' >nul.xml
"$cli" get nul.xml /ipat/b >out.txt 2>err.txt
status=$?
check "get refuses an XML file holding a NUL byte" '[ $status -eq 1 ] && grep -q "nul.xml holds a NUL byte" err.txt'

finish
