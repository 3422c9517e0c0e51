# Shared by the session service's process tests. Sourced, not run.
# Each test gets its own discovery port and application so parallel tests stay apart.
session_setup() {
    BUILD=$1
    PEER=$BUILD/tests/dp_peer
    [ -x "$PEER" ] || { echo "missing $PEER"; exit 1; }
    WORK=$(mktemp -d)
    export KICKMERE_DISCOVERY_PORT=${KICKMERE_E2E_PORT:-$((20000 + $$ % 9000 + ${PORT_OFFSET:-0}))}
    export KICKMERE_TEST_APP=$(printf '{%08X-%04X-%04X-%04X-%012X}' $RANDOM$RANDOM $$ $RANDOM $RANDOM $RANDOM$RANDOM)
    unset KICKMERE_PEERS
    PIDS=()
    trap session_cleanup EXIT
}

session_cleanup() {
    for pid in "${PIDS[@]}"; do kill -9 "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$WORK"
}

# wait_for FILE PATTERN SECONDS: polls until a line matches; prints the line.
wait_for() {
    local file=$1 pattern=$2 limit=$3 tries
    for ((tries = 0; tries < limit * 20; tries++)); do
        if grep -q -- "$pattern" "$file" 2>/dev/null; then
            grep -m1 -- "$pattern" "$file"
            return 0
        fi
        sleep 0.05
    done
    echo "timed out waiting for '$pattern' in $file:" >&2
    cat "$file" >&2
    return 1
}

fail() { echo "FAIL: $*"; exit 1; }
now_ms() { date +%s%3N; }
