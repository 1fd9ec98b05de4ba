#!/bin/sh
# with-ipatsim: the simulator answers over both ports with a certificate
# that curl trusts through IPATSIM_CA_FILE for 127.0.0.1 and localhost, the
# command's status comes back, and nothing is left behind.
#   with_ipatsim_test.sh WITH_IPATSIM IPATSIM_BINARY
set -u
with=$1
sim=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
. "$(dirname "$0")/../support/checks.sh"

"$with" "$sim" sh -c '
    curl -sf "$IPATSIM_HTTP_URL/" >/dev/null || exit 1
    curl -sf --cacert "$IPATSIM_CA_FILE" "$IPATSIM_HTTPS_URL/" >/dev/null || exit 2
    curl -sf --cacert "$IPATSIM_CA_FILE" "https://localhost:$IPATSIM_HTTPS_PORT/" >/dev/null || exit 3
    echo "$IPATSIM_DIR $IPATSIM_HTTPS_PORT" >"$1"
    exit 7' sh "$out"
status=$?
check "the command reached the simulator and its status came back (got $status)" '[ $status -eq 7 ]'
dir=$(cut -d" " -f1 "$out")
port=$(cut -d" " -f2 "$out")
check "the temporary directory is gone" '[ -n "$dir" ] && [ ! -e "$dir" ]'
check "the simulator is stopped" '! curl -sk -m 2 "https://127.0.0.1:$port/" >/dev/null 2>&1'

# A reset is a POST without a body, as "curl -X POST" sends it (no
# Content-Length): it is answered and it clears what was set.
"$with" "$sim" sh -c '
    curl -sf -d "{\"path\": \"/\", \"action\": \"drop\"}" "$IPATSIM_HTTP_URL/__sim/fault" >/dev/null || exit 1
    curl -sf -X POST "$IPATSIM_HTTP_URL/__sim/reset" | grep -q "\"ok\":true" || exit 2
    curl -sf "$IPATSIM_HTTP_URL/__sim/state" | tr -d " \n" | grep -q "\"faults\":\[\]" || exit 3
    curl -sf "$IPATSIM_HTTP_URL/" >/dev/null || exit 4'
status=$?
check "a reset without a body is answered and clears the faults (got $status)" '[ $status -eq 0 ]'

"$with" "$sim" true
check "status 0 comes back" '[ $? -eq 0 ]'
"$with" /nonexistent/ipatsim true 2>/dev/null
check "a missing simulator gives 125" '[ $? -eq 125 ]'

finish
