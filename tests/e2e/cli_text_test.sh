#!/bin/sh
# The command line front end's texts, without the service: request files in
# UTF-16 and UTF-8 read as the library reads Shift-JIS, or refused with the
# encoding and the line named; LF line ends with --utf8 (and the bytes as the
# library wrote them without it); the encoding a --utf8 document declares;
# credentials not of the service's forms refused before anything is stored;
# the front end's own messages in Shift-JIS, or in UTF-8 with --utf8.
#   cli_text_test.sh BIN_DIR
set -u
bin=$(cd "$1" && pwd)
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
. "$(dirname "$0")/../support/checks.sh"
cd "$base" || exit 1
cli=$bin/betpilot
cr=$(printf '\r')

# ---- Request files ----------------------------------------------------------
# The same two bets in each encoding; with a BOM or without.
printf '20090329,6,11,TAN,NORMAL,100,03,-\r\n20090329,6,11,UMATAN,WHEEL1,100,05-0102030708,-\r\n' >ascii.csv
utf16() { printf "$1"; iconv -f UTF-8 -t "$2" "$3"; }
utf16 '\377\376' UTF-16LE ascii.csv >le.csv
utf16 '\376\377' UTF-16BE ascii.csv >be.csv
{ printf '\357\273\277'; cat ascii.csv; } >bom.csv
"$cli" check ascii.csv >ascii.xml 2>/dev/null
for f in le be bom; do
    "$cli" check $f.csv >$f.xml 2>err.txt
    status=$?
    check "$f.csv is checked as the ASCII file is" '[ $status -eq 0 ] && cmp -s ascii.xml $f.xml'
done

# A racecourse written in kanji, which the library names in its advice: in
# UTF-8 without a BOM (valid as Shift-JIS too, and read as UTF-8), in
# UTF-16 and in Shift-JIS (passed on byte for byte).
printf '20090329,6,11,TAN,NORMAL,100,03,-\r\n20090329,中山,11,TAN,NORMAL,100,03,-\r\n' >kanji-utf8.csv
iconv -f UTF-8 -t CP932 kanji-utf8.csv >kanji-sjis.csv
utf16 '\377\376' UTF-16LE kanji-utf8.csv >kanji-le.csv
for f in kanji-utf8 kanji-sjis kanji-le; do
    "$cli" check $f.csv --utf8 >out.txt 2>err.txt
    status=$?
    check "$f.csv: the advice names bet 2's racecourse 中山 as written" \
        '[ $status -eq 1 ] && grep -q "^  advice: .*「中山」.*(bet 2, batch 1, course: racecourse \"中山\"" err.txt'
done

# Characters Shift-JIS lacks, and files not valid in their encoding: refused
# with the encoding and the line, and nothing goes to the library (a call
# would write its log).
printf '20090329,6,11,TAN,NORMAL,100,03,-\r\n20090329,6,11,TAN,NORMAL,100,04,- \360\237\230\200\r\n' >emoji.csv
printf '20090329,6,11,TAN,NORMAL,100,03,-\r\n\r\n# \355\225\234\r\n' >hangul.txt
utf16 '\376\377' UTF-16BE hangul.txt >hangul.csv
{ printf '\377\376'; printf '2\0000\000\r\000\n\000\000\330\r\000\n\000'; } >surrogate.csv
{ printf '\357\273\277'; printf '20090329\r\n2009\377\r\n'; } >broken.csv
for case in "emoji.csv UTF-8 2 U+1F600" "hangul.csv UTF-16BE 3 U+D55C" "surrogate.csv UTF-16LE 2 -" \
    "broken.csv UTF-8 2 -"; do
    # shellcheck disable=SC2086
    set -- $case
    file=$1 encoding=$2 line=$3 character=$4
    "$cli" call 320 --file "$file" --log call.log >out.txt 2>err.txt
    status=$?
    check "$file: refused as $encoding on line $line ${character#-}, nothing sent" '[ $status -eq 1 ] &&
        [ ! -e call.log ] && grep -q "$file is $encoding .*line $line " err.txt &&
        { [ "$character" = - ] || grep -q "$character" err.txt; }'
    "$cli" check "$file" >out.txt 2>err.txt
    status=$?
    check "check $file: refused the same, no document" \
        '[ $status -eq 1 ] && [ ! -s out.txt ] && grep -q "$file is $encoding " err.txt'
done

# ---- What is shown with --utf8 ----------------------------------------------
"$cli" check ascii.csv --utf8 >utf8.xml 2>/dev/null
check "check --utf8 declares utf-8 and has LF line ends; without it Shift-JIS, CR LF, as the library wrote it" '
    head -n 1 utf8.xml | grep -qx "<?xml version=\"1.0\" encoding=\"utf-8\" ?>" && ! grep -q "$cr" utf8.xml &&
    head -n 1 ascii.xml | grep -qx "<?xml version=\"1.0\" encoding=\"shift-jis\" ?>$cr" &&
    [ "$(grep -c "$cr\$" ascii.xml)" -eq "$(wc -l <ascii.xml)" ] &&
    [ "$(tr -d "\r" <ascii.xml | iconv -f CP932 -t UTF-8 | sed "1s/shift-jis/utf-8/")" = "$(cat utf8.xml)" ]'
printf 'garbage\r\n' >BETPILOT.journal
"$cli" journal --utf8 >journal-utf8.txt 2>/dev/null
"$cli" journal >journal.txt 2>/dev/null
check "journal --utf8 has LF line ends, journal CR LF" '
    grep -q "(damaged record: line 1" journal-utf8.txt && ! grep -q "$cr" journal-utf8.txt &&
    [ "$(tr -d "\r" <journal.txt | iconv -f CP932 -t UTF-8)" = "$(cat journal-utf8.txt)" ] &&
    [ "$(grep -c "$cr\$" journal.txt)" -eq 1 ]'
rm BETPILOT.journal

# ---- The credentials' forms --------------------------------------------------
"$cli" config A1B2C3D4 12345678 1234 5678 --utf8 2>err.txt
check "config of the service's forms stores them" '[ $? -eq 0 ] && grep -q "^INET_ID=" BETPILOT.ini'
cp BETPILOT.ini stored.ini
for case in "a1b2c3d INET-ID 12345678 1234 5678" "A1B2=3D4 INET-ID 12345678 1234 5678" \
    "A1B2C3D4 subscriber 1234567 1234 5678" "A1B2C3D4 subscriber 1234567X 1234 5678" \
    "A1B2C3D4 PIN 12345678 12 5678" "A1B2C3D4 PIN 12345678 98765 5678" \
    "A1B2C3D4 P-ARS 12345678 1234 567" "A1B2C3D4 P-ARS 12345678 1234 ５６７８"; do
    # shellcheck disable=SC2086
    set -- $case
    "$cli" config "$1" "$3" "$4" "$5" --utf8 2>err.txt
    status=$?
    case $2 in
        INET-ID) form="INET-ID: 8 letters or digits" ;;
        subscriber) form="subscriber number: 8 digits" ;;
        PIN) form="PIN: 4 digits" ;;
        P-ARS) form="P-ARS number: 4 digits" ;;
    esac
    check "config $1 $3 $4 $5: status 2, names \"$form\", nothing written" \
        '[ $status -eq 2 ] && grep -q "$form" err.txt && [ "$(grep -c "^betpilot: " err.txt)" -eq 1 ] &&
         cmp -s stored.ini BETPILOT.ini'
done
check "the refused PIN is not repeated" '! { "$cli" config A1B2C3D4 12345678 98765 5678 2>&1 | grep -q 98765; }'
"$cli" config "" 12345678 1234 5678 2>err.txt
status=$?
check "an empty INET-ID: status 2, nothing written" \
    '[ $status -eq 2 ] && grep -q "INET-ID: 8 letters or digits" err.txt && cmp -s stored.ini BETPILOT.ini'

# ---- The front end's own messages ---------------------------------------------
# (The library's own message on loading, that NAVIBOT.exe is missing here,
# is left out.)
"$cli" config A1B2C3D4 12345678 12 5678 2>&1 | grep -a "^betpilot: " >sjis.txt
"$cli" config A1B2C3D4 12345678 12 5678 --utf8 2>&1 | grep -a "^betpilot: " >utf8.txt
check "a message of its own: Japanese then English, in Shift-JIS, or UTF-8 with --utf8" '
    grep -q "^betpilot: 暗証番号.* (PIN: 4 digits" utf8.txt && ! grep -q "暗証番号" sjis.txt &&
    [ "$(iconv -f CP932 -t UTF-8 sjis.txt)" = "$(cat utf8.txt)" ]'

finish
