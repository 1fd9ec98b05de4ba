# Sourced by the shell tests: `check DESCRIPTION EXPRESSION` evaluates the
# expression (where $? is still the status of the command before the check)
# and prints "ok - ..." or "FAILED - ..."; `finish` prints the count and
# returns non-zero when a check failed.
checks=0
failures=0
check() {
    if eval "$2"; then echo "ok - $1"; else echo "FAILED - $1"; failures=$((failures + 1)); fi
    checks=$((checks + 1))
}
finish() {
    echo "$((checks - failures)) passed, $failures failed"
    [ "$failures" -eq 0 ]
}
