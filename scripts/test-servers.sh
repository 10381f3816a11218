#!/usr/bin/env bash
# maxentWeightsOn and getLambdaGammaManyOn against real octave-pserver
# processes on this machine: each server in its own network namespace (its
# own address and host name, as the servers allow one a host) on a bridge,
# run as an unprivileged user created for the run, with the package built
# from the build in build/ (or $QEL_BUILD_DIR) installed for that user; the
# client in a namespace of its own. Everything made here is removed at the
# end, also when the run fails.
#   scripts/test-servers.sh          the test: tests/servers/test_servers.m
#   scripts/test-servers.sh bench    the timings: bench/servers/bench_servers.m,
#                                    written into docs/performance.md
# Needs root (for the namespaces and the user); skipped with a message
# otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}
mode=${1:-test}
case $mode in
    test) script=$root/tests/servers/test_servers.m ;;
    bench) script=$root/bench/servers/bench_servers.m ;;
    *) echo "usage: $0 [test|bench]" >&2; exit 2 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
    echo "test-servers.sh: skipped: the servers' namespaces and user need root"
    exit 0
fi
source "$root/scripts/apt-packages.sh"
installMissing octave octave-parallel iproute2 util-linux passwd

octaveCli=$(command -v octave-cli)
pserver=$(dpkg -L octave-parallel | grep '/octave-pserver$' | head -n 1)
id=q$$                       # in every name made here, so that runs side by side do not meet
user=qelsrv$$
hub=$id-hub
work=$(mktemp -d /var/tmp/qel-servers.XXXXXX)
chmod 755 "$work"
serverPids=()
clientPid=
madeUser=false
namespaces=()

cleanup() {
    local status=$? pid ns
    trap - EXIT INT TERM
    for pid in $clientPid "${serverPids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    for pid in $clientPid "${serverPids[@]}"; do
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
    for ns in "${namespaces[@]}"; do
        ip netns delete "$ns" 2>/dev/null || true
    done
    # The user goes once the last of its processes, killed with their
    # namespaces, has gone.
    if $madeUser; then
        for _ in $(seq 50); do
            userdel "$user" 2>/dev/null && break
            sleep 0.1
        done
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! ip netns add "$hub" 2>/dev/null; then
    echo "test-servers.sh: skipped: this machine gives no network namespaces (ip netns add failed)"
    exit 0
fi
namespaces+=("$hub")
ip -n "$hub" link add br0 type bridge
ip -n "$hub" link set br0 up

# The nodes: the client, three servers that have the package, one that
# has none (s4) and one that has another version (s5). Each in its own
# namespace, on the bridge, named in one hosts file that also answers the
# reverse lookups the servers make.
nodes=(client s1 s2 s3 s4 s5)
: > "$work/hosts"
echo "127.0.0.1 localhost" >> "$work/hosts"
for k in "${!nodes[@]}"; do
    node=${nodes[$k]}
    ns=$id-$node
    ip netns add "$ns"
    namespaces+=("$ns")
    ip link add "$id-$k" netns "$hub" type veth peer name eth0 netns "$ns"
    ip -n "$hub" link set "$id-$k" master br0 up
    ip -n "$ns" addr add "10.213.17.$((k + 1))/24" dev eth0
    ip -n "$ns" link set eth0 up
    ip -n "$ns" link set lo up
    echo "10.213.17.$((k + 1)) $id-$node" >> "$work/hosts"
done
chmod 644 "$work/hosts"

# The user, the package installed for it (in its home), and a home without
# the package and one with another version for the servers that must be
# refused.
useradd --system --no-create-home --home-dir "$work/home" --shell /usr/sbin/nologin "$user"
madeUser=true
mkdir -p "$work/home" "$work/bare" "$work/other" "$work/flags" "$work/scripts"
chown "$user:" "$work/home" "$work/bare" "$work/other" "$work/flags"
cp "$root/tests/octave/sameBits.m" "$root/tests/octave/readUntil.m" "$script" "$work/scripts/"
chmod -R a+rX "$work/scripts"
tarball=$(QEL_BUILD_DIR=$build "$root/scripts/make-package.sh" "$work/package")
version=$(sed -n 's/^QEL_VERSION = //p' "$build/mexbuild.mk")
# Another version: the same package with its number changed.
tar -C "$work/package" -xzf "$tarball"
sed -i "s/^Version: .*/Version: 0.0.1/" "$work/package/qel-maxent-$version/DESCRIPTION"
mv "$work/package/qel-maxent-$version" "$work/package/qel-maxent-0.0.1"
tar -C "$work/package" -czf "$work/package/qel-maxent-0.0.1.tar.gz" qel-maxent-0.0.1
chmod -R a+rX "$work/package"
asUser() {
    local home=$1
    shift
    runuser -u "$user" -- env HOME="$home" TMPDIR="$home" "$@"
}
octaveFlags=(--no-gui --norc --no-history --quiet)
asUser "$work/home" "$octaveCli" "${octaveFlags[@]}" --eval "pkg ('install', '-local', '$tarball')" >/dev/null
asUser "$work/other" "$octaveCli" "${octaveFlags[@]}" \
    --eval "pkg ('install', '-local', '$work/package/qel-maxent-0.0.1.tar.gz')" >/dev/null

# A node's command in its namespace with its host name and the hosts file;
# a server's also in a PID namespace of its own, so that killing the one
# process that holds it ends the server and everything it started. Run in
# the background, the function's shell becomes that process (exec), so that
# $! is its id.
inNode() {
    local node=$1
    shift
    exec ip netns exec "$id-$node" unshare --uts --mount --propagation private "$@"
}
threads=${QEL_SERVER_THREADS:-4}
startServer() {
    local node=$1 home=$2
    inNode "$node" --pid --fork --kill-child sh -c "
        mount --bind '$work/hosts' /etc/hosts && mount -t tmpfs tmpfs /tmp && hostname '$id-$node' &&
        runuser -u '$user' -- env HOME='$home' QEL_NUM_THREADS=$threads \
            '$pserver' --octave-binary='$octaveCli' --no-auth >/dev/null &&
        exec sleep infinity" &
    serverPids+=($!)
    disown $!                # killed on purpose: no word of it from the shell
    echo "$id-$node $!" >> "$work/servers"
}
startServer s1 "$work/home"
startServer s2 "$work/home"
startServer s3 "$work/home"
startServer s4 "$work/bare"
startServer s5 "$work/other"
# Each server listens once it has written its pid file.
for node in s1 s2 s3 s4 s5; do
    for _ in $(seq 100); do
        ip netns exec "$id-$node" sh -c "ss -ltn | grep -q ':12502 '" && break
        sleep 0.1
    done
done

# The client asks for a server to be killed by writing flags/kill-NAME
# holding the delay in seconds; flags/killed-NAME then holds the time of the
# kill (seconds since the epoch).
(
    while sleep 0.05; do
        for request in "$work"/flags/kill-*; do
            [ -e "$request" ] || continue
            node=${request##*/kill-}
            delay=$(cat "$request")
            rm -f "$request"
            sleep "$delay"
            pid=$(awk -v node="$node" '$1 == node { print $2 }' "$work/servers")
            kill -KILL "$pid"
            date +%s.%N > "$work/flags/killed-$node.tmp"
            mv "$work/flags/killed-$node.tmp" "$work/flags/killed-$node"
        done
    done
) &
serverPids+=($!)
disown $!

inNode client --pid --fork --kill-child sh -c "
    mount --bind '$work/hosts' /etc/hosts && hostname '$id-client' &&
    exec runuser -u '$user' -- env HOME='$work/home' QEL_SERVER_THREADS=$threads \
        '$octaveCli' ${octaveFlags[*]} --path '$work/scripts' '$work/scripts/$(basename "$script")' \
        '$id' '$work/flags' '$octaveCli'" &
clientPid=$!
status=0
wait "$clientPid" || status=$?
clientPid=
if [ "$mode" = bench ] && [ "$status" -eq 0 ]; then
    "$root/scripts/write-section.sh" "$root/docs/performance.md" servers <"$work/flags/performance.md"
fi
exit "$status"
