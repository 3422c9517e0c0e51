#!/usr/bin/env bash
# ctest cores: 1 (a server without a display, the directory and a game at a frame limit, waiting most of the time)
# ctest seconds: 18
# Joins through home routers. A directory on a "public" network; a headless
# server and a joining game each behind a home router of its own, made here
# with nftables: masquerading out, and nothing in from outside that does not
# answer what went out (root only, otherwise skipped). The server registers
# and is listed at its router's address. The joiner lists it through the
# directory; a join at that address fails without the directory, and with
# the directory named it goes through the introduction and the joiner plays;
# picked from the directory's list it is introduced the same way.
# Behind a router that gives every destination a port of its own, the join
# through the directory fails within 5 s and says why.
if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null || ! command -v nft >/dev/null ||
    ! ip netns list >/dev/null 2>&1; then
    echo "SKIP: needs root, ip netns and nft"
    exit 0
fi
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 83 12000
unset KICKMERE_DIRECTORY

TAG=kd$(( $$ % 100000 ))
N=$(( $$ % 250 ))
PUBLIC_H=10.244.$N PUBLIC_J=10.245.$N HOME_H=10.246.$N HOME_J=10.247.$N PUBLIC_D=10.248.$N
# Every program of the script runs in one of these, so their end ends it too.
make_namespaces "${TAG}p" "${TAG}d" "${TAG}hr" "${TAG}h" "${TAG}jr" "${TAG}j"
# link SPACE_A NAME_A ADDRESS_A SPACE_B NAME_B ADDRESS_B: a cable, a /24 at each end.
link() {
    ip link add "$2" netns "$1" type veth peer name "$5" netns "$4"
    ip -n "$1" addr add "$3/24" dev "$2"
    ip -n "$4" addr add "$6/24" dev "$5"
    ip -n "$1" link set "$2" up
    ip -n "$4" link set "$5" up
}
# The public network is a router with three cables: to the directory's
# machine (one address, as a directory on the internet has) and to the two
# home routers.
link "${TAG}p" "${TAG}pd" "$PUBLIC_D.1" "${TAG}d" "${TAG}d0" "$PUBLIC_D.2"
link "${TAG}p" "${TAG}ph" "$PUBLIC_H.1" "${TAG}hr" "${TAG}ho" "$PUBLIC_H.2"
link "${TAG}p" "${TAG}pj" "$PUBLIC_J.1" "${TAG}jr" "${TAG}jo" "$PUBLIC_J.2"
link "${TAG}hr" "${TAG}hi" "$HOME_H.1" "${TAG}h" "${TAG}h0" "$HOME_H.2"
link "${TAG}jr" "${TAG}ji" "$HOME_J.1" "${TAG}j" "${TAG}j0" "$HOME_J.2"
for s in p hr jr; do ip netns exec "${TAG}$s" sysctl -qw net.ipv4.ip_forward=1; done
ip -n "${TAG}d" route add default via "$PUBLIC_D.1"
ip -n "${TAG}hr" route add default via "$PUBLIC_H.1"
ip -n "${TAG}jr" route add default via "$PUBLIC_J.1"
ip -n "${TAG}h" route add default via "$HOME_H.1"
ip -n "${TAG}j" route add default via "$HOME_J.1"

# home_router SPACE OUTWARD [random]: masquerades what leaves by OUTWARD, and
# lets in only what answers it, as a home router does. With "random" every
# destination gets a port of its own.
home_router() {
    ip netns exec "$1" nft -f - <<RULES || fail "nftables refused the router's rules"
flush ruleset
table ip home {
    chain out { type nat hook postrouting priority srcnat; oifname "$2" masquerade ${3:-}; }
    chain in { type filter hook input priority filter; iifname "$2" ct state established,related accept; iifname "$2" drop; }
    chain through { type filter hook forward priority filter; iifname "$2" ct state established,related accept; iifname "$2" drop; }
}
RULES
}
home_router "${TAG}hr" "${TAG}ho"
home_router "${TAG}jr" "${TAG}jo"

dport=$((KICKMERE_DISCOVERY_PORT + 1))
DIRECTORY=$PUBLIC_D.2:$dport
start_directory "$dport" ip netns exec "${TAG}d"

serverdir=$(game_dir server)
(cd "$serverdir" && exec ip netns exec "${TAG}h" env -u DISPLAY "$BUILD/kickmere" --server --session Far \
    --directory "$DIRECTORY" </dev/null >"$serverdir/out.log" 2>&1) &
PIDS+=($!)
wait_line "$serverdir/out.log" '^hosting "Far" on UDP port [0-9]' 10 || fail "the server did not start: $(cat "$serverdir/out.log")"
wait_line "$WORK/directory.log" "registered $PUBLIC_H.2:[0-9]* \"Far\"" 10 ||
    fail "the server was not registered at its router's address: $(cat "$WORK/directory.log")"
listed=$(sed -n "s/.*registered \($PUBLIC_H\.2:[0-9]*\) \"Far\".*/\1/p" "$WORK/directory.log" | head -n 1)
echo "listed at $listed"

# The joiner's list names the session at the address the directory saw.
ip netns exec "${TAG}j" "$LOBBY" list --directory "$DIRECTORY" >"$WORK/list.out" 2>"$WORK/list.err" ||
    fail "the list ended with status $?"
grep -q "^Far: 1 player, .*, at $listed, found through the directory$" "$WORK/list.out" ||
    fail "the list does not show the session: $(cat "$WORK/list.out" "$WORK/list.err")"

start_xvfb joindisp
joindir=$(game_dir join)
# join NAME [OPTION]...: the joining game, by kickmere-lobby at the listed
# address, behind its router; sets joinpid. Its output goes to NAME.log.
join() {
    local log=$joindir/$1.log
    shift
    (cd "$joindir" && DISPLAY=$joindisp exec ip netns exec "${TAG}j" "$LOBBY" join "$listed" --player guest \
        "${MATCH_PACE[@]}" "$@" </dev/null >"$log" 2>&1) &
    joinpid=$!
    PIDS+=($joinpid)
}
# refused NAME WHY: the join called NAME said, before its box, that it could not join because WHY.
refused() {
    wait_line "$joindir/$1.log" "^kickmere: Could not connect using lobby to join the session at $listed: " 15 ||
        fail "$1: no failure said: $(cat "$joindir/$1.log")"
    grep -qF "$2" "$joindir/$1.log" || fail "$1: not the failure expected: $(cat "$joindir/$1.log")"
    wait_window "$joindisp" Error >/dev/null || fail "$1: no box"
    kill -9 "$joinpid" 2>/dev/null || true
    wait "$joinpid" 2>/dev/null || true
}

# Without the introduction the server's router lets nothing in.
join direct
refused direct "no session of this game answered there"
grep -q 'has joined' "$serverdir/out.log" && fail "the server saw a join without an introduction"

# Through the directory: introduced, the routers let both ways through.
join introduced --directory "$DIRECTORY"
wid=$(wait_window "$joindisp" kickmere) || fail "no match through the introduction: $(cat "$joindir/introduced.log")"
wait_line "$serverdir/out.log" '^"guest" has joined$' 10 || fail "the server did not see the join: $(cat "$serverdir/out.log")"
grep -q "introduced $PUBLIC_J.2:[0-9]* to $listed \"Far\"" "$WORK/directory.log" ||
    fail "the directory did not introduce the joiner: $(cat "$WORK/directory.log")"
sleep 1.5
moved=$(forward_moves "$joindisp" "$wid" directory_netns)
[ "$moved" -gt 150 ] || fail "the joiner's seat did not move ($moved pixels): the server's snapshots do not come"
end_networked_game "$joindisp" "$wid" "$joinpid" introduced
wait_line "$serverdir/out.log" '^"guest" has left$' 15 || fail "the server did not see the joiner leave"

# Picked from the list, as the configuration window picks a session marked
# "(directory)": the same introduction, from the socket the join plays on.
before=$(grep -c "introduced $PUBLIC_J.2:[0-9]* to $listed" "$WORK/directory.log" || true)
ip netns exec "${TAG}j" env KICKMERE_TEST_PROVIDER="directory:$DIRECTORY" timeout 20 "$BUILD/tests/dp_peer" \
    join picker 1 >"$WORK/picked.log" 2>&1 || fail "the listed session was not joined: $(cat "$WORK/picked.log")"
grep -q " READY id=[0-9]* host=0" "$WORK/picked.log" || fail "the pick did not join: $(cat "$WORK/picked.log")"
[ "$(grep -c "introduced $PUBLIC_J.2:[0-9]* to $listed" "$WORK/directory.log")" -gt "$before" ] ||
    fail "the pick was not introduced: $(cat "$WORK/directory.log")"
wait_line "$serverdir/out.log" '^"picker" has joined$' 10 || fail "the server did not see the pick join"

# A router that gives every destination a port of its own: the host's router
# is opened toward a port the joiner's packets never leave from.
home_router "${TAG}jr" "${TAG}jo" random
before=$(grep -c "introduced " "$WORK/directory.log" || true)
join symmetric --directory "$DIRECTORY"
for _ in $(seq 1 100); do
    [ "$(grep -c "introduced " "$WORK/directory.log" || true)" -gt "$before" ] && break
    sleep 0.1
done
[ "$(grep -c "introduced " "$WORK/directory.log" || true)" -gt "$before" ] || fail "the joiner asked for no introduction"
asked=$(now_ms)
wait_line "$joindir/symmetric.log" "^kickmere: Could not connect using lobby" 10 || fail "the join did not fail"
waited=$(( $(now_ms) - asked ))
echo "the join failed $waited ms after the introduction"
[ "$waited" -le 5000 ] || fail "the join failed $waited ms after the introduction, not within 5 s"
refused symmetric "a router that gives every destination a port of its own lets none through"
grep -qF "the host needs a forwarded UDP port" "$joindir/symmetric.log" || fail "no forwarded port suggested"
grep -q 'Error 0x88770F0D\.$' "$joindir/symmetric.log" || fail "the code is gone: $(cat "$joindir/symmetric.log")"
[ "$(grep -c '^"guest" has joined$' "$serverdir/out.log")" = 1 ] || fail "the server saw a join through the symmetric router"
echo "directory_netns: ok"
