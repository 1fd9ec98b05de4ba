#!/bin/sh
# The command line front end as a person uses it, against ipatsim (run
# through with-ipatsim): what a refused call prints (its result code, what the
# code means in Japanese and English, the advice of the refusal page), the
# progress line when standard error is a terminal and none otherwise,
# `get` with a value larger than its first buffer and with a key that names
# no element (told from an empty element), and a vote of a request file in
# UTF-16.
#   cli_test.sh BIN_DIR
set -u
bin=$1
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
. "$(dirname "$0")/../support/checks.sh"
cp "$bin/NAVIBOT.exe" "$bin/libbetpilot.so" "$base/"
printf '[HTTP]\nCA_FILE=%s\n' "$IPATSIM_CA_FILE" >"$base/NAVIBOT.ini"
# The account's lock in a folder of this run's, not the user's.
printf '[DLL]\nMODE=1\nACCOUNT_DIR=%s\n[URL]\nIPAT_TOP=%s\nIPAT=%s\nINFO=%s\nACCOUNT=%s\n' "$base/accounts" \
    "$IPATSIM_HTTP_URL" "$IPATSIM_HTTPS_URL" "$IPATSIM_HTTPS_URL" "$IPATSIM_HTTPS_URL" >"$base/BETPILOT.ini"
cd "$base" || exit 1
cli=$bin/betpilot

# The version of the front end and of the library it loads: the header's.
header_version=$(sed -n 's/^#define BETPILOT_VERSION "\(.*\)"$/\1/p' "$(dirname "$0")/../../library/include/betpilot.h")
"$cli" --version >version.txt 2>&1
check "--version gives the header's version for the front end and the library" '[ $? -eq 0 ] &&
    [ -n "$header_version" ] && grep -qx "betpilot $header_version" version.txt &&
    grep -qx "library $header_version" version.txt'

"$cli" config A1B2C3D4 12345678 9999 5678 2>/dev/null  # a wrong PIN
"$cli" call 110 --utf8 >out.txt 2>err.txt
status=$?
check "a refused call ends with status 1" '[ $status -eq 1 ]'
check "it prints the code, its meaning in Japanese and English and the page's advice" '
    grep -qx "result: 301" err.txt &&
    grep -qx "  ログインが拒否されました（INET-ID、加入者番号、暗証番号、P-ARS番号の誤り）" err.txt &&
    grep -qx "  login refused: wrong INET-ID, subscriber number, PIN or P-ARS number" err.txt &&
    grep -qx "  advice: 加入者番号、暗証番号、P-ARS番号が間違っています。環境設定画面ＩＰＡＴの加入者番号、暗証番号、P-ARS番号を修正後、再実行して下さい。Code = (043\/2010)" err.txt'
check "no document and no progress line go out (standard error is a file)" '[ ! -s out.txt ] && ! grep -q "\[#" err.txt'

"$cli" config A1B2C3D4 12345678 1234 5678 2>/dev/null
# A terminal on standard error (script gives the command one): the line is
# drawn in place with each step's label and wiped before the result.
script -qec "'$cli' call 740 --utf8 2>&1 >/dev/null" /dev/null >tty.txt
check "on a terminal the progress line shows the steps and their percentages" '
    grep -q "\[#*\.*\]   0%  step 1, [0-9]* s  IPAT制御開始" tty.txt &&
    grep -q "\[##########\.*\]  50%  step 2, [0-9]* s  IPAT残高照会" tty.txt &&
    grep -q "\[##################\.\.\]  90%  step 3, [0-9]* s  IPAT結果データセット" tty.txt &&
    grep -q "\[####################\] 100%  step 4, [0-9]* s  IPAT制御終了" tty.txt'
check "the line is wiped before the result, which alone says 0" '
    tr "\r" "\n" <tty.txt | grep -v "^ *$" | tail -1 | grep -q "^result: 0" &&
    ! grep -q "^  " tty.txt'

value=$(head -c 100000 /dev/zero | tr "\0" "v")
printf '<ipat>\r\n  <a>%s</a>\r\n</ipat>\r\n' "$value" >big.xml
got=$("$cli" get big.xml /ipat/a 2>get_err.txt)
check "get prints a value of 100,000 bytes whole" '[ "$got" = "$value" ] && grep -qx "result: 0" get_err.txt'
# A key that names no element (the library says 0 and leaves the buffer as
# it was) is told from an element that is there and empty.
printf '<ipat>\r\n  <e></e>\r\n  <data no="1">\r\n    <no></no>\r\n  </data>\r\n</ipat>\r\n' >empty.xml
for key in /ipat/f /ipat/data/no '/ipat/data[2]/no' '/ipat/data no="2"/no'; do
    "$cli" get empty.xml "$key" --utf8 >get_out.txt 2>get_err.txt
    status=$?
    check "get of $key, which names no element: status 1, nothing printed, the key named" '
        [ $status -eq 1 ] && [ ! -s get_out.txt ] &&
        grep -qxF "betpilot: 文書に $key の要素がありません (the document holds no element $key)" get_err.txt'
done
for key in /ipat/e '/ipat/data[1]/no' '/ipat/data no="1"/no'; do
    "$cli" get empty.xml "$key" --utf8 >get_out.txt 2>get_err.txt
    status=$?
    check "get of $key, an empty element: an empty line, status 0" '
        [ $status -eq 0 ] && [ "$(od -An -c get_out.txt | tr -d " ")" = "\\n" ] && grep -qx "result: 0" get_err.txt'
done

# The bet check: the request alone, then against the outline fetched now
# (the built-in day: race 1 of Chukyo has closed), and nothing is voted.
printf '20090329,7,1,TAN,NORMAL,100,03,-\r\n20090329,6,11,UMATAN,WHEEL1,100,05-0102030708,-\r\n' >bets.csv
"$cli" check bets.csv --utf8 >check.txt 2>check_err.txt
status=$?
check "check without the outline: both bets can be sent, 6 combinations" \
    '[ $status -eq 0 ] && grep -q "<combinations>6</combinations>" check.txt && grep -qx "result: 0" check_err.txt'
"$cli" check bets.csv --fetch-outline --utf8 >check.txt 2>check_err.txt
status=$?
check "check with the fetched outline: the closed race is refused, its advice names bet 1" '
    [ $status -eq 1 ] && grep -q "<refused_by>service</refused_by>" check.txt &&
    grep -q "^  advice: 買い目 1（バッチ 1）の race: 中京 1R の発売は締め切られています (bet 1, batch 1, race: the sales of race 1 at Chukyo have closed)" check_err.txt'
check "the check voted nothing" '! curl -s "$IPATSIM_HTTP_URL/__sim/ledger" | tr -d " \n" | grep -q "\"votes\":\[{"'
printf '20090329,6,11,UMAREN,NORMAL,100,01-02,-\r\n' >bad.csv
"$cli" call 320 --file bad.csv --utf8 >/dev/null 2>call_err.txt
status=$?
check "320 refuses an unknown kind with 100 and names it" '
    [ $status -eq 1 ] && grep -qx "result: 100" call_err.txt &&
    grep -q "^  advice: .*(bet 1, batch 1, kind: unknown kind \"UMAREN\"; the kinds are TAN FUKU WAKU UMAFUKU WIDE UMATAN SANFUKU SANTAN)" call_err.txt'

# A request file in UTF-16 (what Windows' Notepad saves as "Unicode") is
# voted as the Shift-JIS the library reads.
{ printf '\377\376'; printf '20090329,6,11,TAN,NORMAL,200,03,-\r\n' | iconv -f UTF-8 -t UTF-16LE; } >le.csv
"$cli" call 320 --file le.csv --utf8 >/dev/null 2>call_err.txt
status=$?
check "320 votes a UTF-16 request file" '[ $status -eq 0 ] && grep -q "^batch 1: placed [0-9]\{4\}$" call_err.txt &&
    curl -s "$IPATSIM_HTTP_URL/__sim/ledger" | python3 -c "import json,sys
v = json.load(sys.stdin)[\"votes\"]
b = v[-1][\"bets\"]
sys.exit(not (len(b) == 1 and b[0][\"kind\"] == \"TAN\" and b[0][\"race\"] == 11 and b[0][\"yen\"] == 200))"'

finish
