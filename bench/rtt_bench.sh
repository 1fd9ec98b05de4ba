#!/bin/sh
# rtt_bench.sh BUILD_DIR [RTT_MS] [RUNS]
#
# Times whole calls on a simulated network: ipatsim behind a relay
# (delay_relay.py) that hands every chunk on half a round trip (RTT_MS,
# default 30) later each way, the command line front end loading the
# library, and the real NAVIBOT.exe. Prints one row a call, the median of
# RUNS runs (default 3):
#
#   740 balance; 320 with 3 bets (one batch); 320 with 500 bets (ten batches)
#
# with the wall time, the wall time in round trips, and the requests and
# new connections the simulator saw in the median run. The last line gives
# the cost of each batch after the first in round trips.
#
# Every run starts from the simulator's initial day; a 320 run checks that
# the ledger holds every batch.
#
# BUILD_DIR is a native build (cmake --build build/linux --target betpilot
# betpilot_cli NAVIBOT ipatsim), or a Windows build (win32, win64: targets
# betpilot betpilot_cli NAVIBOT), whose betpilot.exe, BETPILOT.DLL and
# NAVIBOT.exe then run under Wine (cmake/wine-run) against the native
# ipatsim of RTT_BENCH_IPATSIM (default build/linux/bin/ipatsim); every
# process start under Wine costs far more than natively, so compare Wine
# figures with Wine figures. RTT_BENCH_CONNECT=1 also charges a round
# trip for every TCP handshake (delay_relay.py --connect). To time one call
# with another tool, set RTT_BENCH_TIMER to its command line: each call is
# then run once under it, as its last arguments, and its output shown.
set -eu

build=${1:?usage: rtt_bench.sh BUILD_DIR [RTT_MS] [RUNS]}
rtt=${2:-30}
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)

windows=
[ -f "$build/bin/BETPILOT.DLL" ] && windows=1
sim_binary=$build/bin/ipatsim
[ -n "$windows" ] && sim_binary=${RTT_BENCH_IPATSIM:-$here/../build/linux/bin/ipatsim}

if [ -z "${IPATSIM_HTTP_URL:-}" ]; then
    data=$(mktemp "${TMPDIR:-/tmp}/rtt-bench-day.XXXXXX")
    trap 'rm -f "$data"' EXIT
    # One meeting of twelve open races and an account without limits to speak of.
    races=$(for r in 1 2 3 4 5 6 7 8 9 10 11 12; do printf '{"runners": 16, "close": "16:00", "sale": "open"},'; done)
    cat > "$data" <<JSON
{"date": "2026-12-13", "notices": [],
 "meetings": [{"course": 5, "kai": 4, "nichi": 8, "races": [${races%,}]}],
 "accounts": [{"inetid": "A1B2C3D4", "subscriber": "12345678", "pin": "1234", "pars": "5678",
               "balance": 100000000, "purchase_limit": 100000000, "max_bets_per_day": 1000000}]}
JSON
    IPATSIM_DATA=$data "$here/../tests/support/with-ipatsim" "$sim_binary" "$0" "$build" "$rtt" "$runs"
    exit $?
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/rtt-bench.XXXXXX")
relay_pid=
cleanup() {
    [ -z "$relay_pid" ] || kill "$relay_pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

# The relay in front of both ports of the simulator.
connect_flag=
[ "${RTT_BENCH_CONNECT:-0}" = 1 ] && connect_flag=--connect
python3 "$here/delay_relay.py" --rtt-ms "$rtt" $connect_flag "$IPATSIM_HTTP_PORT" "$IPATSIM_HTTPS_PORT" \
    > "$dir/relay.ready" &
relay_pid=$!
n=0
until grep -q '^relay ' "$dir/relay.ready" 2>/dev/null; do
    n=$((n + 1))
    [ $n -le 200 ] || { echo "the relay did not start" >&2; exit 1; }
    sleep 0.05
done
http_port=$(sed -n 's/^relay \([0-9]*\)=.* \([0-9]*\)=.*/\1/p' "$dir/relay.ready")
https_port=$(sed -n 's/^relay \([0-9]*\)=.* \([0-9]*\)=.*/\2/p' "$dir/relay.ready")

if [ -n "$windows" ]; then
    cp "$build/bin/NAVIBOT.exe" "$build/bin/BETPILOT.DLL" "$build/bin/betpilot.exe" "$dir/"
    cli() { "$here/../cmake/wine-run" "$dir/betpilot.exe" "$@"; }
    ca_file="Z:$(echo "$IPATSIM_CA_FILE" | tr / '\\')"
    # One prefix for the whole run: its first start is slow.
    export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/rtt-bench-wine}"
else
    cp "$build/bin/NAVIBOT.exe" "$build/bin/libbetpilot.so" "$dir/"
    cli() { "$build/bin/betpilot" "$@"; }
    ca_file=$IPATSIM_CA_FILE
fi
printf '[HTTP]\r\nCA_FILE=%s\r\n' "$ca_file" > "$dir/NAVIBOT.ini"
printf '[URL]\r\nIPAT_TOP=http://127.0.0.1:%s\r\nIPAT=https://127.0.0.1:%s\r\nINFO=https://127.0.0.1:%s\r\nACCOUNT=https://127.0.0.1:%s\r\n' \
    "$http_port" "$https_port" "$https_port" "$https_port" > "$dir/BETPILOT.ini"
cd "$dir"
cli config A1B2C3D4 12345678 1234 5678 >/dev/null 2>&1
for bets in 3 500; do
    awk -v n="$bets" 'BEGIN { for (i = 0; i < n; i++)
        printf "20261213,5,%d,UMAFUKU,BOX,100,%02d%02d%02d,-\r\n", 1 + i % 12, 1 + i % 5, 6 + i % 5, 11 + i % 5 }' \
        > "bets$bets.csv"
done

sim() { curl -s -X "$1" ${3:+-d "$3"} "$IPATSIM_HTTP_URL$2"; }

# call ARGS...: one timed run from the initial day; prints
# "MICROSECONDS REQUESTS NEW_CONNECTIONS".
one_run() {
    sim POST /__sim/reset "{}" > /dev/null
    rm -f BETPILOT.journal
    start=$(date +%s%N)
    cli "$@" > out.xml 2> err.txt || true
    end=$(date +%s%N)
    ledger=$(sim GET /__sim/ledger)
    if [ "$2" = 320 ]; then
        batches=$(( ($(wc -l < "$4") + 49) / 50 ))
        placed=$(grep -c '>0</result>' out.xml || true)
        votes=$(echo "$ledger" | grep -c '"receipt"' || true)
        if [ "$placed" -ne "$batches" ] || [ "$votes" -ne "$batches" ]; then
            echo "$*: $placed of $batches batches placed, $votes in the ledger" >&2
            cat err.txt >&2
            exit 1
        fi
    elif ! grep -q '<ipat>' out.xml; then
        echo "$*: no document" >&2
        cat err.txt >&2
        exit 1
    fi
    requests=$(echo "$ledger" | grep -c '"new_connection"' || true)
    fresh=$(echo "$ledger" | grep -c '"new_connection": true' || true)
    echo "$(( (end - start) / 1000 )) $requests $fresh"
}

if [ -n "${RTT_BENCH_TIMER:-}" ]; then
    for call in "call 740" "call 320 --file bets3.csv" "call 320 --file bets500.csv"; do
        echo "=== betpilot $call"
        sim POST /__sim/reset "{}" > /dev/null
        rm -f BETPILOT.journal
        if [ -n "$windows" ]; then
            # shellcheck disable=SC2086
            $RTT_BENCH_TIMER "$here/../cmake/wine-run" "$dir/betpilot.exe" $call
        else
            # shellcheck disable=SC2086
            $RTT_BENCH_TIMER "$build/bin/betpilot" $call
        fi
    done
    exit 0
fi

# row LABEL ARGS...: RUNS runs after a warm-up; the median's figures.
medians=""
row() {
    label=$1
    shift
    one_run "$@" > /dev/null
    i=1
    : > runs.txt
    while [ "$i" -le "$runs" ]; do
        one_run "$@" >> runs.txt
        i=$((i + 1))
    done
    sort -n runs.txt | awk -v label="$label" -v rtt="$rtt" -v runs="$runs" '
        { t[NR] = $1; q[NR] = $2; f[NR] = $3; all = all sprintf(" %.0f", $1 / 1000) }
        END { m = int((NR + 1) / 2);
              printf "| %s | %.0f ms | %.1f | %d | %d |%s |\n", label, t[m] / 1000, t[m] / 1000 / rtt, q[m], f[m], all }'
    medians="$medians $(sort -n runs.txt | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')"
}

echo "RTT $rtt ms${connect_flag:+ (TCP handshakes charged)}, median of $runs runs${windows:+, Windows build under Wine}"
echo "| call | wall | in RTT | requests | new connections | runs (ms) |"
echo "|---|---|---|---|---|---|"
row "740 balance" call 740
row "320, 3 bets (one batch)" call 320 --file bets3.csv
row "320, 500 bets (ten batches)" call 320 --file bets500.csv
echo "$medians" | awk -v rtt="$rtt" '{ printf "each further batch: %.1f RTT\n", ($3 - $2) / 9 / 1000 / rtt }'
