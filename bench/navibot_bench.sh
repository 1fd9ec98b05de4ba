#!/bin/sh
# navibot_bench.sh BUILD_DIR [RUNS]
#
# Times whole runs of NAVIBOT.exe carrying out the four lines of a balance
# inquiry (top page over HTTP; login post, notices skip and the balance page
# over HTTPS with a private CA) against ipatsim on loopback. Each run is a
# fresh process, as the library starts it. Prints the runs' wall times,
# sorted, and their minimum, median and maximum in milliseconds. Target: a
# median under
# 50 ms for the native build.
#
# BUILD_DIR is a native build with NAVIBOT and ipatsim built
# (cmake --build build/linux --target NAVIBOT ipatsim). To time the runs
# with another tool, set NAVIBOT_BENCH_TIMER to its command line; it gets
# the driver's path as its last argument, e.g.
#   NAVIBOT_BENCH_TIMER="/usr/bin/time -v" bench/navibot_bench.sh build/linux 1
set -eu

build=${1:?usage: navibot_bench.sh BUILD_DIR [RUNS]}
runs=${2:-21}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)

if [ -z "${IPATSIM_HTTP_URL:-}" ]; then
    exec "$here/../tests/support/with-ipatsim" "$build/bin/ipatsim" "$0" "$build" "$runs"
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/navibot-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cp "$build/bin/NAVIBOT.exe" "$dir/"
printf '[HTTP]\r\nCA_FILE=%s\r\n' "$IPATSIM_CA_FILE" > "$dir/NAVIBOT.ini"
https=$IPATSIM_HTTPS_URL
printf '%s\r\n' \
    "$IPATSIM_HTTP_URL/" \
    "$https/pw_020_i.cgi uh=[uh]&i=12345678&p=1234&r=5678&inetid=A1B2C3D4&g=080&u=1234567812345678" \
    "[NEWSSKIP]$https/pw_020_i.cgi uh=[uh]&inetid=A1B2C3D4&g=[g]&u=[u]&nm=[nm]&zj=[zj]" \
    "$https/pw_100_i.cgi uh=[uh]&inetid=A1B2C3D4&g=090&u=[u]" > "$dir/NAVIBOT.dat"

# The balance page holds this label (Shift-JIS): the run really got there.
marker=$(printf '累計購入金額' | iconv -f UTF-8 -t CP932)
check() {
    grep -q "$marker" "$dir/NAVIBOT.html" || { echo "run $1 did not reach the balance page" >&2; exit 1; }
}

if [ -n "${NAVIBOT_BENCH_TIMER:-}" ]; then
    # shellcheck disable=SC2086
    $NAVIBOT_BENCH_TIMER "$dir/NAVIBOT.exe"
    check 1
    exit 0
fi

"$dir/NAVIBOT.exe"  # warm-up
check 0
times=""
i=1
while [ "$i" -le "$runs" ]; do
    start=$(date +%s%N)
    "$dir/NAVIBOT.exe"
    end=$(date +%s%N)
    check "$i"
    times="$times $(( (end - start) / 1000 ))"
    i=$((i + 1))
done
echo "$times" | tr ' ' '\n' | grep . | sort -n | awk -v runs="$runs" '
    { t[NR] = $1 / 1000.0; all = all sprintf(" %.1f", t[NR]) }
    END { printf "runs, sorted (ms):%s\n", all; printf "NAVIBOT balance inquiry (4 lines), %d runs: min %.2f ms, median %.2f ms, max %.2f ms\n",
          runs, t[1], t[int((NR + 1) / 2)], t[NR] }'
