#!/usr/bin/env bash
# A slow, lossy link between this host and a network namespace of its own,
# for tests and benchmarks that need one (this kernel has no netem):
#
#   host  lsh<TAG> ==veth== wire namespace ==veth== far namespace
#                           bridge 0: veth, tap A
#                           bridge 1: veth, tap B
#                           vde_switch (hub) on tap A, wirefilter from the
#                           switch to tap B: every frame in either direction
#                           waits DELAY ± JITTER ms and is lost with LOSS %.
#
#   slow_link.sh up TAG DELAY_MS JITTER_MS LOSS_PCT OWNER_PID
#       makes the set and prints its facts, one NAME=VALUE a line:
#       ns (the far namespace), host (this side's address), far (the far
#       side's address). Ends it by itself once OWNER_PID has ended.
#   slow_link.sh down TAG     ends every process of the set and removes it
#   slow_link.sh ping TAG N   N pings across it: rtt_avg_ms, rtt_mdev_ms,
#                             rtt_max_ms, sent, received
#   slow_link.sh sweep        removes every set whose owner has ended
#
# Addresses are 10.215.X.Y/30, chosen under a lock so that sets made at
# once do not share one; names carry TAG (a caller makes it unique, e.g.
# with its process id). A set left by a run that was killed is removed by
# its watchdog or by the next `up`. Needs root, iproute2 and vde2.
set -euo pipefail

state=/run/loop-slowlink
mkdir -p "$state"

die() { echo "slow_link: $*" >&2; exit 1; }

# The start time of a process (clock ticks since boot): a process id that
# was reused names another process.
started() { awk '{ print $22 }' "/proc/$1/stat" 2>/dev/null || true; }

down() {
    local tag=$1 d="$state/$1"
    local ns
    for ns in "lslw$tag" "lslf$tag"; do
        if ip netns list | grep -qw "$ns"; then
            local pids
            pids=$(ip netns pids "$ns" 2>/dev/null || true)
            # shellcheck disable=SC2086
            [ -n "$pids" ] && kill -KILL $pids 2>/dev/null || true
            ip netns del "$ns" 2>/dev/null || true
        fi
    done
    ip link del "lsh$tag" 2>/dev/null || true
    rm -rf "$d"
}

sweep() {
    local d
    for d in "$state"/*/; do
        [ -d "$d" ] || continue
        local tag owner since
        tag=$(basename "$d")
        owner=$(cat "$d/owner" 2>/dev/null || echo 0)
        since=$(cat "$d/owner_started" 2>/dev/null || echo)
        if [ "$owner" = 0 ] || [ "$(started "$owner")" != "$since" ]; then down "$tag"; fi
    done
    # Namespaces of a set whose record is gone (killed between the two).
    local ns
    for ns in $(ip netns list | awk '/^lsl[wf]/ { print $1 }'); do
        [ -d "$state/${ns#lsl?}" ] || down "${ns#lsl?}"
    done
}

up() {
    local tag=$1 delay=$2 jitter=$3 loss=$4 owner=$5
    [ "${#tag}" -le 11 ] || die "tag $tag is longer than 11 characters"
    command -v vde_switch >/dev/null && command -v wirefilter >/dev/null || die "vde_switch or wirefilter missing (Debian vde2)"
    command -v ping >/dev/null || die "ping missing (Debian iputils-ping)"
    local d="$state/$tag" w="lslw$tag" f="lslf$tag" h="lsh$tag"
    exec 9>"$state/lock"
    flock 9
    sweep
    down "$tag"
    mkdir -p "$d"
    echo "$owner" >"$d/owner"
    started "$owner" >"$d/owner_started"
    # The first /30 that no set and no interface here has.
    local i net host far
    for ((i = 0; i < 16384; i++)); do
        net="10.215.$((i / 64)).$((i % 64 * 4))"
        grep -qx "$net" "$state"/*/net 2>/dev/null && continue
        ip -4 -o addr show | grep -q " 10.215.$((i / 64)).$((i % 64 * 4 + 1))/" && continue
        break
    done
    [ "$i" -lt 16384 ] || die "no free subnet"
    echo "$net" >"$d/net"
    host="10.215.$((i / 64)).$((i % 64 * 4 + 1))"
    far="10.215.$((i / 64)).$((i % 64 * 4 + 2))"
    flock -u 9

    ip netns add "$w"
    ip netns add "$f"
    ip -n "$w" link set lo up
    ip -n "$f" link set lo up
    ip link add "$h" type veth peer name wh netns "$w"
    ip -n "$f" link add fa type veth peer name wf netns "$w"
    ip -n "$w" tuntap add dev ta mode tap
    ip -n "$w" tuntap add dev tb mode tap
    ip -n "$w" link add b0 type bridge
    ip -n "$w" link add b1 type bridge
    ip -n "$w" link set wh master b0
    ip -n "$w" link set ta master b0
    ip -n "$w" link set wf master b1
    ip -n "$w" link set tb master b1
    local l
    for l in wh wf ta tb b0 b1; do ip -n "$w" link set "$l" up; done
    # No router solicitations or address checks of IPv6 on the link: only
    # what the test sends crosses it.
    sysctl -qw "net.ipv6.conf.$h.disable_ipv6=1" 2>/dev/null || true
    ip netns exec "$f" sysctl -qw net.ipv6.conf.fa.disable_ipv6=1 2>/dev/null || true
    ip addr add "$host/30" dev "$h"
    ip link set "$h" up
    ip -n "$f" addr add "$far/30" dev fa
    ip -n "$f" link set fa up
    # Static neighbours: a lost ARP request would add a second to whatever
    # crossed first.
    ip neigh replace "$far" lladdr "$(ip -n "$f" -br link show fa | awk '{ print $3 }')" dev "$h" nud permanent
    ip -n "$f" neigh replace "$host" lladdr "$(ip -br link show "$h" | awk '{ print $3 }')" dev fa nud permanent

    local filter=()
    if [ "$jitter" != 0 ]; then filter+=(-d "$delay+$jitter"); elif [ "$delay" != 0 ]; then filter+=(-d "$delay"); fi
    [ "$loss" != 0 ] && filter+=(-l "$loss")
    ip netns exec "$w" vde_switch --daemon --hub --tap ta --sock "$d/switch" </dev/null >"$d/switch.log" 2>&1
    local n
    for ((n = 0; n < 100; n++)); do [ -S "$d/switch/ctl" ] && break; sleep 0.05; done
    [ -S "$d/switch/ctl" ] || { down "$tag"; die "vde_switch did not start: $(cat "$d/switch.log" 2>/dev/null)"; }
    # wirefilter keeps a console on its standard input: a pipe that never
    # ends holds it open.
    ip netns exec "$w" setsid -f sh -c "sleep infinity | wirefilter -v '$d/switch:tap://tb' ${filter[*]:-}" \
        </dev/null >"$d/wirefilter.log" 2>&1
    # The watchdog: the set ends with its owner, however the owner ends.
    setsid -f sh -c "while [ \"\$(awk '{ print \$22 }' /proc/$owner/stat 2>/dev/null)\" = '$(cat "$d/owner_started")' ]; do sleep 1; done; '$(readlink -f "$0")' down '$tag'" \
        </dev/null >/dev/null 2>&1
    # Up once a frame crosses: the first ping may be lost on a lossy link.
    for ((n = 0; n < 60; n++)); do
        ping -q -c 1 -W "$((2 + (delay + jitter) * 2 / 1000))" "$far" >/dev/null 2>&1 && break
    done
    [ "$n" -lt 60 ] || { down "$tag"; die "nothing crossed the link: $(cat "$d/wirefilter.log" 2>/dev/null)"; }
    echo "ns=$f"
    echo "host=$host"
    echo "far=$far"
}

ping_link() {
    local tag=$1 count=$2 far
    far=$(ip -n "lslf$tag" -4 -o addr show dev fa | awk '{ sub(/\/.*/, "", $4); print $4 }')
    [ -n "$far" ] || die "no set $tag"
    ping -q -n -c "$count" -i 0.2 -W 10 "$far" 2>&1 | awk '
        /packets transmitted/ { print "sent=" $1; print "received=" $4 }
        /^rtt|^round-trip/ { split($4, v, "/"); print "rtt_avg_ms=" v[2]; print "rtt_max_ms=" v[3]; print "rtt_mdev_ms=" v[4] }'
}

[ "$(id -u)" = 0 ] || die "needs root (network namespaces)"
case "${1:-}" in
    up) [ $# = 6 ] || die "usage: up TAG DELAY_MS JITTER_MS LOSS_PCT OWNER_PID"; up "${@:2}" ;;
    down) [ $# = 2 ] || die "usage: down TAG"; down "$2" ;;
    ping) [ $# = 3 ] || die "usage: ping TAG COUNT"; ping_link "$2" "$3" ;;
    sweep) exec 9>"$state/lock"; flock 9; sweep ;;
    *) die "usage: slow_link.sh up|down|ping|sweep ..." ;;
esac
