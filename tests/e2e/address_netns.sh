#!/usr/bin/env bash
# ctest cores: 1 (a server without a display and a configuration window, both waiting most of the time)
# ctest seconds: 14
# A client on a network of its own, whose broadcasts never reach the host's
# network (two namespaces joined through a router namespace, made and removed
# here; root only, otherwise skipped), finds no session by searching, then
# finds the session by the address typed into the provider's address box and
# joins it. The host is kickmere --server in the other network.
if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null || ! ip netns list >/dev/null 2>&1; then
    echo "SKIP: needs root and ip netns"
    exit 0
fi
. "$(dirname "$0")/lib.sh"
DIALOG="Kickmere v1.0 - Configuration"
JOIN_BUTTON="88 144"
export KICKMERE_DISCOVERY_PORT=${KICKMERE_E2E_PORT:-$((20000 + ($$ + 11) % 9000 + 9500))}
unset KICKMERE_PEERS KICKMERE_LOBBY_FD

TAG=ka$(( $$ % 100000 ))
N=$(( $$ % 250 ))
CLIENT_NET=10.252.$N HOST_NET=10.253.$N
make_namespaces "${TAG}c" "${TAG}r" "${TAG}h"
ip link add "${TAG}c0" type veth peer name "${TAG}r0"
ip link set "${TAG}c0" netns "${TAG}c"
ip link set "${TAG}r0" netns "${TAG}r"
ip link add "${TAG}h0" type veth peer name "${TAG}r1"
ip link set "${TAG}h0" netns "${TAG}h"
ip link set "${TAG}r1" netns "${TAG}r"
ip -n "${TAG}c" addr add "$CLIENT_NET.2/24" dev "${TAG}c0"
ip -n "${TAG}r" addr add "$CLIENT_NET.1/24" dev "${TAG}r0"
ip -n "${TAG}r" addr add "$HOST_NET.1/24" dev "${TAG}r1"
ip -n "${TAG}h" addr add "$HOST_NET.2/24" dev "${TAG}h0"
for link in "${TAG}c:${TAG}c0" "${TAG}r:${TAG}r0" "${TAG}r:${TAG}r1" "${TAG}h:${TAG}h0"; do
    ip -n "${link%%:*}" link set "${link#*:}" up
done
ip netns exec "${TAG}r" sysctl -qw net.ipv4.ip_forward=1
# Default routes: 255.255.255.255 leaves the client, but no router passes it on.
ip -n "${TAG}c" route add default via "$CLIENT_NET.1"
ip -n "${TAG}h" route add default via "$HOST_NET.1"

hostdir=$(game_dir host)
(cd "$hostdir" && exec ip netns exec "${TAG}h" env -u DISPLAY "$BUILD/kickmere" --server --session Far \
    </dev/null >"$hostdir/out.log" 2>&1) &
wait_line "$hostdir/out.log" '^hosting "Far"' 10 || fail "the server did not start: $(cat "$hostdir/out.log")"

start_xvfb disp
clientdir=$(game_dir client)
(cd "$clientdir" && DISPLAY=$disp exec ip netns exec "${TAG}c" "$BUILD/kickmere" </dev/null >"$clientdir/out.log" 2>&1) &
pid=$!
dialog=$(wait_window "$disp" "$DIALOG") || fail "no configuration window: $(cat "$clientdir/out.log")"
sleep 0.5

# Searching the local network finds nothing: Join stays disabled.
choose_provider "$disp" "$dialog"
sleep 3
DISPLAY=$disp import -window "$dialog" "$ARTEFACTS/address_search.png" || true
click_at "$disp" "$dialog" $JOIN_BUTTON
sleep 2
match_window_open "$disp" && fail "joined a session that the search should not have found"
grep -q 'has joined' "$hostdir/out.log" && fail "the server saw a join from the search"

# The typed address is asked directly: the session shows and Join joins it.
choose_placeholder "$disp" "$dialog"
choose_provider "$disp" "$dialog" "$HOST_NET.2"
sleep 3
DISPLAY=$disp import -window "$dialog" "$ARTEFACTS/address_typed.png" || true
click_at "$disp" "$dialog" $JOIN_BUTTON
game=$(wait_window "$disp" kickmere) || fail "no match after joining by address"
wait_line "$hostdir/out.log" '^".*" has joined$' 10 || fail "the server did not see the join: $(cat "$hostdir/out.log")"
end_networked_game "$disp" "$game" "$pid" client
echo "address_netns: ok"
