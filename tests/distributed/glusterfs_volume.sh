#!/usr/bin/env bash
# Runs a test program against two clients of one GlusterFS volume, as the
# nodes of a board on two machines would share its files:
#
#   glusterfs_volume.sh [--default-options] TEST-PROGRAM [ARGS...]
#
# Starts glusterd when none runs, creates a volume on a temporary brick with
# the options the README gives for a board (or GlusterFS's defaults with
# --default-options), starts it, mounts it three times and runs the program
# with LASTCALLERS_CLIENT_A, LASTCALLERS_CLIENT_B and LASTCALLERS_CLIENT_C
# naming the mounts (and LASTCALLERS_BRICK the brick, for what the server
# holds). The program may break things: LASTCALLERS_VOLUME names the volume
# (to kill and restart its brick), LASTCALLERS_SERVER and
# LASTCALLERS_MOUNT_OPTIONS say how to mount client C again, and client C
# runs in a network namespace of its own, LASTCALLERS_NETNS, joined to this
# machine by a veth pair, so that its traffic can be dropped (nft) as a cut
# cable would (LASTCALLERS_NO_NETNS says why not, where it cannot). The brick
# is a small file system of its own (LASTCALLERS_BRICK_BYTES), to be filled
# up. Then unmounts, stops and deletes everything it made, whatever the
# program did. Exits 77 (skipped) where it needs root, FUSE or glusterd and
# cannot have them.
set -u

VolumeOptions=(
    performance.quick-read off
    performance.io-cache off
    performance.stat-prefetch off
    performance.read-ahead off
    performance.open-behind off
    performance.write-behind off
    network.ping-timeout 10
    server.tcp-user-timeout 10
    server.keepalive-time 5
)
MountOptions=entry-timeout=0,attribute-timeout=0,negative-timeout=0
BrickBytes=$((64 * 1024 * 1024))
TestSeconds=${LASTCALLERS_TEST_SECONDS:-480}

defaults=0
if [ "${1:-}" = --default-options ]; then
    defaults=1
    shift
fi

skip() {
    echo "SKIPPED: $*"
    exit 77
}

[ "$(id -u)" = 0 ] || skip "a GlusterFS volume and its FUSE mounts need root"
[ -c /dev/fuse ] || modprobe fuse 2>/dev/null
[ -c /dev/fuse ] || skip "no /dev/fuse: FUSE cannot start here"
if ! command -v glusterd >/dev/null || ! command -v mount.glusterfs >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        glusterfs-server glusterfs-client >/dev/null 2>&1
    command -v glusterd >/dev/null && command -v mount.glusterfs >/dev/null ||
        skip "glusterfs-server and glusterfs-client are not installed and cannot be"
fi

# One at a time on this machine: they share glusterd, and the one that
# started it stops it.
exec 9>/tmp/lastcallers-glusterfs.lock
flock -w 900 9 || skip "another GlusterFS test kept the machine's lock for 15 minutes"

work=$(mktemp -d /tmp/lastcallers-gluster.XXXXXX)
volume=lastcallers$$
host=$(hostname)
brickFileSystem=$work/brick-fs
brick=$brickFileSystem/brick
clientA=$work/client-a
clientB=$work/client-b
clientC=$work/client-c
mkdir -p "$brickFileSystem" "$clientA" "$clientB" "$clientC"
startedGlusterd=
mountedFusectl=
mountedBrick=
testGroup=
netns=
noNetns=
hostSide=lc$$a

gluster_cli() {
    timeout 60 gluster --mode=script "$@" >>"$work/gluster.log" 2>&1
}

# A client that stopped answering leaves its requests pending for good;
# aborting its FUSE connection ends them, so that the mount can go.
abort_fuse_connection() {
    local mountPoint=$1 device
    device=$(awk -v m="$mountPoint" '$5 == m { print $3 }' /proc/self/mountinfo)
    [ -n "$device" ] || return 0
    if [ ! -d /sys/fs/fuse/connections/"${device#*:}" ]; then
        mount -t fusectl none /sys/fs/fuse/connections 2>/dev/null && mountedFusectl=1
    fi
    [ -w /sys/fs/fuse/connections/"${device#*:}"/abort ] &&
        echo 1 >/sys/fs/fuse/connections/"${device#*:}"/abort
}

is_mounted() {
    awk -v m="$1" '$5 == m { found = 1 } END { exit !found }' /proc/self/mountinfo
}

cleanup() {
    trap '' INT TERM HUP
    if [ -n "$testGroup" ]; then
        kill -KILL -- -"$testGroup" 2>/dev/null
    fi
    for mountPoint in "$clientA" "$clientB" "$clientC"; do
        if is_mounted "$mountPoint"; then
            timeout 20 umount "$mountPoint" 2>/dev/null || {
                abort_fuse_connection "$mountPoint"
                umount -l "$mountPoint" 2>/dev/null
            }
        fi
    done
    if [ -n "$testGroup" ]; then # its processes go once their requests end
        for _ in $(seq 50); do
            kill -0 -- -"$testGroup" 2>/dev/null || break
            sleep 0.1
        done
    fi
    gluster_cli volume stop "$volume" force
    gluster_cli volume delete "$volume"
    for _ in $(seq 100); do # glusterd's hook scripts for the volume
        pgrep -f -- "--volname=$volume" >/dev/null || break
        sleep 0.1
    done
    if [ -n "$startedGlusterd" ]; then
        kill "$startedGlusterd" 2>/dev/null
        for _ in $(seq 50); do
            kill -0 "$startedGlusterd" 2>/dev/null || break
            sleep 0.1
        done
    fi
    if [ -n "$mountedFusectl" ]; then
        umount /sys/fs/fuse/connections 2>/dev/null
    fi
    if [ -n "$netns" ]; then # its end of the veth pair goes with it
        ip netns delete "$netns" 2>/dev/null
        ip link delete "$hostSide" 2>/dev/null
    fi
    if [ -n "$mountedBrick" ]; then
        umount "$brickFileSystem" 2>/dev/null
    fi
    if is_mounted "$clientA" || is_mounted "$clientB" || is_mounted "$clientC"; then
        echo "a mount of the test volume is left under $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The network namespace of client C: this machine is 10.213.0.1 on its side
# of the veth pair, the namespace 10.213.0.2; the volume's brick is named by
# the address on this side, which every client reaches.
make_netns() {
    if ! command -v nft >/dev/null || ! command -v ip >/dev/null || ! command -v nsenter >/dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
            nftables iproute2 util-linux >/dev/null 2>&1
    fi
    command -v nft >/dev/null && command -v ip >/dev/null && command -v nsenter >/dev/null || {
        noNetns="nftables, iproute2 or util-linux's nsenter is not installed and cannot be"
        return 1
    }
    ip netns add "lastcallers$$" 2>>"$work/netns.log" || {
        noNetns="no network namespace can be made here: $(tail -1 "$work/netns.log")"
        return 1
    }
    netns=lastcallers$$
    local inside=lc$$b
    if ! ip link add "$hostSide" type veth peer name "$inside" 2>>"$work/netns.log" ||
        ! ip link set "$inside" netns "$netns" ||
        ! ip addr add 10.213.0.1/30 dev "$hostSide" || ! ip link set "$hostSide" up ||
        ! ip netns exec "$netns" ip addr add 10.213.0.2/30 dev "$inside" ||
        ! ip netns exec "$netns" ip link set "$inside" up ||
        ! ip netns exec "$netns" ip link set lo up; then
        noNetns="no veth pair can join a network namespace here: $(tail -1 "$work/netns.log")"
        return 1
    fi
    if ! ip netns exec "$netns" nft list tables >>"$work/netns.log" 2>&1; then
        noNetns="nft cannot filter in a network namespace here: $(tail -1 "$work/netns.log")"
        return 1
    fi
    host=10.213.0.1
}
make_netns
[ -z "$noNetns" ] || echo "client C shares this machine's network: $noNetns"

if mount -t tmpfs -o size=$BrickBytes lastcallers-brick "$brickFileSystem" 2>/dev/null; then
    mountedBrick=1
    export LASTCALLERS_BRICK_BYTES=$BrickBytes
else
    echo "the brick is a directory of $(df --output=target "$work" | tail -1), not a small file system"
fi
mkdir -p "$brick"

if ! pgrep -x glusterd >/dev/null; then
    glusterd -p "$work/glusterd.pid" || skip "glusterd cannot start"
    for _ in $(seq 100); do
        [ -s "$work/glusterd.pid" ] && break
        sleep 0.1
    done
    startedGlusterd=$(cat "$work/glusterd.pid" 2>/dev/null)
    [ -n "$startedGlusterd" ] || skip "glusterd did not start"
fi
for _ in $(seq 100); do # the command interface answers once glusterd is up
    gluster_cli volume list && break
    sleep 0.2
done
gluster_cli volume create "$volume" "$host:$brick" force ||
    skip "glusterd cannot create a volume here (see $work/gluster.log)"
mountOptions=()
if [ $defaults = 0 ]; then
    for ((i = 0; i < ${#VolumeOptions[@]}; i += 2)); do
        gluster_cli volume set "$volume" "${VolumeOptions[i]}" "${VolumeOptions[i + 1]}" || exit 1
    done
    mountOptions=(-o "$MountOptions")
fi
gluster_cli volume start "$volume" || skip "the volume cannot start here (see $work/gluster.log)"
for mountPoint in "$clientA" "$clientB"; do
    mount -t glusterfs "${mountOptions[@]}" "$host:/$volume" "$mountPoint" ||
        skip "the volume cannot be mounted: FUSE cannot start here"
done
joinNetns=()
[ -n "$netns" ] && [ -z "$noNetns" ] && joinNetns=(nsenter --net=/run/netns/"$netns")
"${joinNetns[@]}" mount -t glusterfs "${mountOptions[@]}" "$host:/$volume" "$clientC" ||
    skip "the volume cannot be mounted a third time (see $work/gluster.log)"

# In a process group of its own, so that whatever it leaves running goes
# with the volume.
export LASTCALLERS_CLIENT_A=$clientA LASTCALLERS_CLIENT_B=$clientB LASTCALLERS_CLIENT_C=$clientC
export LASTCALLERS_BRICK=$brick LASTCALLERS_VOLUME=$volume LASTCALLERS_SERVER=$host
export LASTCALLERS_MOUNT_OPTIONS="${mountOptions[*]}" LASTCALLERS_OUTPUTS=$work/outputs
mkdir -p "$LASTCALLERS_OUTPUTS"
if [ ${#joinNetns[@]} -gt 0 ]; then
    export LASTCALLERS_NETNS=$netns
else
    export LASTCALLERS_NO_NETNS=$noNetns
fi
[ $defaults = 1 ] && export LASTCALLERS_DEFAULT_OPTIONS=1
setsid "$@" &
testGroup=$!
for ((waited = 0; waited < TestSeconds * 10; ++waited)); do
    kill -0 "$testGroup" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$testGroup" 2>/dev/null; then
    echo "$1 did not end within $TestSeconds s; its processes and their FUSE requests:"
    for pid in $(pgrep -g "$testGroup"); do
        echo "$pid $(tr '\0' ' ' </proc/"$pid"/cmdline): $(cat /proc/"$pid"/wchan)"
    done
    exit 1
fi
wait "$testGroup"
