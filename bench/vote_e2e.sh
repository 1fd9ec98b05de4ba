#!/bin/sh
# vote_e2e.sh BUILD_DIR [BETS] [RUNS]
#
# Times whole fully automatic votes (320) of BETS bets (default 5000) end to
# end: the command line front end loading the library, the real NAVIBOT.exe
# for every page, and ipatsim on loopback (HTTPS with a private CA), with an
# account that can buy that much in a day. Every run starts from the
# simulator's initial day and checks that the ledger holds every batch.
# Prints the runs' wall times, sorted, and their minimum, median and maximum.
#
# BUILD_DIR is a native build (cmake --build build/linux --target betpilot
# betpilot_cli NAVIBOT ipatsim). To time one run with another tool, set
# VOTE_BENCH_TIMER to its command line; it gets the front end's command as
# its last arguments, e.g.
#   VOTE_BENCH_TIMER="/usr/bin/time -v" bench/vote_e2e.sh build/linux 5000
set -eu

build=${1:?usage: vote_e2e.sh BUILD_DIR [BETS] [RUNS]}
bets=${2:-5000}
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)

if [ -z "${IPATSIM_HTTP_URL:-}" ]; then
    data=$(mktemp "${TMPDIR:-/tmp}/vote-bench-day.XXXXXX")
    trap 'rm -f "$data"' EXIT
    # One meeting of twelve open races and an account without limits to speak of.
    races=$(for r in 1 2 3 4 5 6 7 8 9 10 11 12; do printf '{"runners": 16, "close": "16:00", "sale": "open"},'; done)
    cat > "$data" <<JSON
{"date": "2026-12-13", "notices": [],
 "meetings": [{"course": 5, "kai": 4, "nichi": 8, "races": [${races%,}]}],
 "accounts": [{"inetid": "A1B2C3D4", "subscriber": "12345678", "pin": "1234", "pars": "5678",
               "balance": 100000000, "purchase_limit": 100000000, "max_bets_per_day": 1000000}]}
JSON
    IPATSIM_DATA=$data "$here/../tests/support/with-ipatsim" "$build/bin/ipatsim" "$0" "$build" "$bets" "$runs"
    exit $?
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/vote-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cp "$build/bin/NAVIBOT.exe" "$build/bin/libbetpilot.so" "$dir/"
printf '[HTTP]\r\nCA_FILE=%s\r\n' "$IPATSIM_CA_FILE" > "$dir/NAVIBOT.ini"
printf '[URL]\r\nIPAT_TOP=%s\r\nIPAT=%s\r\nINFO=%s\r\nACCOUNT=%s\r\n' \
    "$IPATSIM_HTTP_URL" "$IPATSIM_HTTPS_URL" "$IPATSIM_HTTPS_URL" "$IPATSIM_HTTPS_URL" > "$dir/BETPILOT.ini"
cd "$dir"
"$build/bin/betpilot" config A1B2C3D4 12345678 1234 5678 2>/dev/null
awk -v n="$bets" 'BEGIN { for (i = 0; i < n; i++)
    printf "20261213,5,%d,UMAFUKU,BOX,100,%02d%02d%02d,-\r\n", 1 + i % 12, 1 + i % 5, 6 + i % 5, 11 + i % 5 }' > bets.csv
batches=$(( (bets + 49) / 50 ))

one_run() {
    curl -s -X POST -d "{}" "$IPATSIM_HTTP_URL/__sim/reset" >/dev/null
    rm -f BETPILOT.journal
    start=$(date +%s%N)
    "$build/bin/betpilot" call 320 --file bets.csv > out.xml 2>/dev/null
    end=$(date +%s%N)
    placed=$(grep -c '>0</result>' out.xml || true)
    [ "$placed" -eq "$batches" ] || { echo "run $1: $placed of $batches batches placed" >&2; exit 1; }
    votes=$(curl -s "$IPATSIM_HTTP_URL/__sim/ledger" | grep -c '"receipt"' || true)
    [ "$votes" -eq "$batches" ] || { echo "run $1: the ledger holds $votes of $batches batches" >&2; exit 1; }
    echo $(( (end - start) / 1000 ))
}

if [ -n "${VOTE_BENCH_TIMER:-}" ]; then
    curl -s -X POST -d "{}" "$IPATSIM_HTTP_URL/__sim/reset" >/dev/null
    # shellcheck disable=SC2086
    $VOTE_BENCH_TIMER "$build/bin/betpilot" call 320 --file bets.csv > /dev/null
    [ -z "${VOTE_BENCH_JOURNAL:-}" ] || "$build/bin/betpilot" journal >&2
    exit 0
fi

one_run 0 > /dev/null  # warm-up
times=""
i=1
while [ "$i" -le "$runs" ]; do
    times="$times $(one_run "$i")"
    i=$((i + 1))
done
echo "$times" | tr ' ' '\n' | grep . | sort -n | awk -v runs="$runs" -v bets="$bets" '
    { t[NR] = $1 / 1000000.0; all = all sprintf(" %.2f", t[NR]) }
    END { printf "runs, sorted (s):%s\n", all;
          printf "320 of %d bets end to end, %d runs: min %.2f s, median %.2f s, max %.2f s (%.0f us a bet)\n",
          bets, runs, t[1], t[int((NR + 1) / 2)], t[NR], t[int((NR + 1) / 2)] * 1000000 / bets }'
