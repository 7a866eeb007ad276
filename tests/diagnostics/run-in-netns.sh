#!/usr/bin/env bash
# Runs a test program in a network namespace of its own, joined by a veth
# pair to a second namespace where the test starts its peers (our DoIP
# entities). Both namespaces are made here and removed again however the
# test ends; the host's own interfaces are never touched: the veth pair is
# made inside the tester's namespace and its other end goes straight into
# the peer's.
#
#   run-in-netns.sh <test program> [arguments...]
#
# The test program learns the layout from the environment:
#   CORVANE_NETNS_PEER            name of the peer namespace
#   CORVANE_NETNS_TESTER_IF       the tester's end of the veth pair
#   CORVANE_NETNS_TESTER_ADDRESS  the tester's address on it
#   CORVANE_NETNS_PEER_ADDRESSES  the peer's addresses, separated by spaces
#
# Exits with 77 (CTest's skip code here) and the reason where namespaces
# cannot be made: not root, no iproute2, or no permission in a container.
set -uo pipefail

prefix=cvnetns
tag=$$
tester=$prefix-$tag-t
peer=$prefix-$tag-p
tester_if=cvn${tag}t
peer_if=cvn${tag}p
net=10.213.77
tester_address=$net.1
peer_addresses="$net.2 $net.3"
# Below CTest's own limit, so that the namespaces are still removed when a
# test hangs.
limit=${CORVANE_NETNS_TIME_LIMIT:-480}

skip() {
    echo "SKIPPED: $*"
    exit 77
}

remove_namespace() {
    local ns=$1 pid
    # Peers the test left running would keep the namespace alive.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do
        kill -KILL "$pid" 2>/dev/null
    done
    ip netns delete "$ns" 2>/dev/null
}

cleanup() {
    remove_namespace "$tester"
    remove_namespace "$peer"
}

[[ $# -ge 1 ]] || { echo "usage: $0 <test program> [arguments...]" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || skip "network namespaces need root"
command -v ip >/dev/null 2>&1 || skip "iproute2 (ip) is not installed"

# Namespaces of an earlier run that was killed before it could clean up.
for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$prefix-[0-9]*-[tp]$"); do
    owner=${ns#"$prefix"-}
    owner=${owner%-*}
    kill -0 "$owner" 2>/dev/null || remove_namespace "$ns"
done

trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

if ! why=$(ip netns add "$tester" 2>&1); then
    skip "cannot make a network namespace: $why"
fi
setup() {
    ip netns add "$peer" &&
        ip -n "$tester" link add "$tester_if" type veth peer name "$peer_if" netns "$peer" &&
        ip -n "$tester" addr add "$tester_address/24" dev "$tester_if" &&
        for address in $peer_addresses; do
            ip -n "$peer" addr add "$address/24" dev "$peer_if" || return 1
        done &&
        ip -n "$tester" link set lo up &&
        ip -n "$peer" link set lo up &&
        ip -n "$tester" link set "$tester_if" up &&
        ip -n "$peer" link set "$peer_if" up &&
        # Entering needs its own mounts, which some containers forbid.
        ip netns exec "$tester" true &&
        ip netns exec "$peer" true
}
if ! why=$(setup 2>&1); then
    skip "cannot join the namespaces with a veth pair: $why"
fi

timeout --kill-after=10 "$limit" ip netns exec "$tester" env \
    CORVANE_NETNS_PEER="$peer" \
    CORVANE_NETNS_TESTER_IF="$tester_if" \
    CORVANE_NETNS_TESTER_ADDRESS="$tester_address" \
    CORVANE_NETNS_PEER_ADDRESSES="$peer_addresses" \
    bash "$(dirname "$0")/../support/run-test-class.sh" "$@"
