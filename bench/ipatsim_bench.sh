#!/bin/sh
# Times the four requests of a balance inquiry (top page over HTTP, login
# post, step past the notices, balance page over HTTPS) against ipatsim on
# loopback, with fresh connections for every run. Target: median < 50 ms.
#
#   bench/ipatsim_bench.sh [BUILD_DIR] [RUNS]     (defaults build/linux, 200)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/linux}
runs=${2:-200}
for f in "$build/bin/ipatsim" "$build/bin/ipatsim_probe"; do
    [ -x "$f" ] || { echo "missing $f: cmake --build $build --target ipatsim ipatsim_probe" >&2; exit 2; }
done
"$here/tests/support/with-ipatsim" "$build/bin/ipatsim" \
    sh -c '"$1" "$2" > "$IPATSIM_DIR/times" && sort -n "$IPATSIM_DIR/times" | awk -v runs="$2" "
        { t[NR] = \$1 }
        END { printf \"balance inquiry, 4 requests, %d runs: min %.2f ms, median %.2f ms, p90 %.2f ms, max %.2f ms\\n\",
                     NR, t[1], t[int((NR + 1) / 2)], t[int(NR * 0.9)], t[NR] }"' \
    sh "$build/bin/ipatsim_probe" "$runs"
