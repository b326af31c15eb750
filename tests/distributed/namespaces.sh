#!/usr/bin/env bash
# koralith-run under mpirun across four network namespaces that stand for four hosts: a bridge in
# a namespace of its own, one veth pair and one 10.x address per host, and a launch agent in place
# of ssh that starts Open MPI's daemon inside the host's namespace under the host's own name (the
# ranks' shared-memory segments are named after it). Results are compared with one process; then
# one host's link is taken down for good mid-run, and the job must end within 20 s with a clear
# message. Everything made here goes in the end, also when a check fails: the processes in the
# namespaces first (a daemon cut off from mpirun keeps running), then the namespaces, whose veths
# go with them. No address outside the test's namespaces is used.
#   namespaces.sh KORALITH_RUN MPIRUN WORK_DIR       (exit 77: skipped)
set -uo pipefail
runner=$1
mpirun=$2
work=$3
if [ "$(id -u)" != 0 ]; then
  echo "skipped: network namespaces need root"
  exit 77
fi
if ! command -v ip >/dev/null || ! ip netns list >/dev/null 2>&1 || ! command -v unshare >/dev/null; then
  echo "skipped: 'ip netns' or unshare is missing"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
# One process's DatasetReduction runs 8 threads however few cores the test may use (taskset, a
# container's cpuset): its table is compared with 4 ranks x 2 threads.
export OMP_DYNAMIC=FALSE OMP_NUM_THREADS=8
failures=0
fail() {
  echo "FAIL: $*"
  failures=1
}

tag=kr$$ # unique per run; every name below starts with it
hub=${tag}hub
hosts=("${tag}h0" "${tag}h1" "${tag}h2" "${tag}h3")
subnet=10.77.$(($$ % 250)).0/24
prefix=10.77.$(($$ % 250))
cleanup() {
  for ns in "${hosts[@]}" "$hub"; do
    if ip netns list | grep -qw "$ns"; then
      for p in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
    fi
  done
  sleep 0.5
  for ns in "${hosts[@]}" "$hub"; do
    ip netns del "$ns" 2>/dev/null
  done
}
trap cleanup EXIT INT TERM

ip netns add "$hub" || { echo "skipped: cannot make a network namespace"; exit 77; }
ip -n "$hub" link set lo up
ip -n "$hub" link add br0 type bridge
ip -n "$hub" link set br0 up
for i in 0 1 2 3; do
  ns=${hosts[$i]}
  ip netns add "$ns"
  ip -n "$hub" link add "v$i" type veth peer name eth0 netns "$ns"
  ip -n "$hub" link set "v$i" master br0 up
  ip -n "$ns" addr add "$prefix.$((i + 1))/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" link set lo up
  # Once mpirun has sent to a cut-off daemon, keepalive no longer applies and the kernel
  # retransmits for minutes before the connection fails; a few retries end it in seconds.
  ip netns exec "$ns" sysctl -qw net.ipv4.tcp_retries2=3
done

# The launch agent: Open MPI calls it as ssh, with the host and the command line.
cat >"$work/agent.sh" <<AGENT
#!/bin/sh
host=\$1
shift
exec ip netns exec "\$host" unshare --uts sh -c "hostname \$host; \$*"
AGENT
chmod +x "$work/agent.sh"
for ns in "${hosts[@]}"; do echo "$ns slots=1"; done >"$work/hostfile"
across=(--hostfile "$work/hostfile" -n 4 --mca plm_rsh_agent "$work/agent.sh"
        --mca plm_rsh_no_tree_spawn 1 --mca oob_tcp_if_include "$subnet" --mca btl tcp,self
        --mca btl_tcp_if_include "$subnet" --bind-to none
        # mpirun learns of a daemon cut off from it by TCP keepalive, which takes minutes by
        # default; until then it waits for that daemon when it ends the job.
        --mca oob_tcp_keepalive_time 2 --mca oob_tcp_keepalive_intvl 1
        --mca oob_tcp_keepalive_probes 2)
# mpirun is started on the first host, under its name.
in_first_host=(ip netns exec "${hosts[0]}" unshare --uts sh -c "hostname ${hosts[0]}; exec \"\$0\" \"\$@\"")

data=$(dirname "$0")/../e2e/data
compare() { # compare NAME ONE_NCPU ARGS...: the table across the hosts against one process's
  local name=$1 one=$2
  shift 2
  "$runner" "$@" --set ncpu="$one" -q --out "$work/$name.one.csv" || fail "$name: one process"
  timeout --kill-after=5 120 "${in_first_host[@]}" "$mpirun" "${across[@]}" "$runner" "$@" --set ncpu=2 -q \
    --out "$work/$name.csv" 2>"$work/$name.err" || fail "$name: exit $?: $(cat "$work/$name.err")"
  cmp -s "$work/$name.one.csv" "$work/$name.csv" || fail "$name: the tables differ"
  echo "$name: the table across 4 hosts is one process's"
}
clusters=(--in "0=$data/clusters.csv" --set primaryKey=id --set-list variables=a,b,c)
compare knn_sharded 2 KNN "${clusters[@]}" --set k=5 --set optimisticStop=1 --set maxNeighbour=1000 \
  --set distributedSearch=1
compare smart_kmeans 8 DatasetReduction "${clusters[@]}" --set algo=3 --set newSize=10 \
  --set maxDistance=5 --set nIter=20 --set nRetry=2

# One host's link down for good while the job runs.
awk 'BEGIN { s = 7; print "id,a,b,c,d"
  for (i = 0; i < 200000; i++) { line = "r" i
    for (v = 0; v < 4; v++) { s = (s * 1103515245 + 12345) % 2147483648; line = line "," s / 2147483648 }
    print line } }' >"$work/big.csv"
echo kept >"$work/out.csv"
started=$(date +%s)
(timeout --kill-after=5 60 "${in_first_host[@]}" "$mpirun" "${across[@]}" "$runner" DatasetReduction \
   --in "0=$work/big.csv" --set primaryKey=id --set-list variables=a,b,c,d --set algo=1 \
   --set newSize=50000 --set maxDistance=0 --set ncpu=2 --rank-timeout 3 --out "$work/out.csv" \
   2>"$work/down.err"; echo $? >"$work/down.code") &
job=$!
for _ in $(seq 1 300); do
  grep -q "Center 200/" "$work/down.err" 2>/dev/null && break
  sleep 0.1
done
ip -n "$hub" link set v3 down
wait "$job"
code=$(cat "$work/down.code")
seconds=$(($(date +%s) - started))
[ "$code" -ne 0 ] && [ "$code" -ne 124 ] || fail "link down: exit $code"
[ "$seconds" -le 40 ] || fail "link down: took ${seconds} s"
grep -q "rank 3 has not answered for 3 s" "$work/down.err" || fail "link down: $(head -c 2000 "$work/down.err")"
[ "$(cat "$work/out.csv")" = kept ] || fail "link down: --out changed"
[ "$(ls -A "$work" | grep -c '^\.out')" = 0 ] || fail "link down: a temporary file beside --out"
# The daemons that still reach each other end with their ranks once mpirun has gone.
for _ in $(seq 1 50); do
  left=$(for ns in "${hosts[@]:0:3}"; do ip netns pids "$ns"; done)
  [ -z "$left" ] && break
  sleep 0.2
done
[ -z "$left" ] || fail "link down: processes left: $(ps -o pid,args -p "$(echo $left | tr ' ' ,)")"
echo "link down: exit $code after ${seconds} s (start included); --out kept;" \
  "left on the cut-off host, for the cleanup:" \
  "$(for p in $(ip netns pids "${hosts[3]}"); do ps -o comm= -p "$p"; done | sort | uniq -c | xargs)"
exit $failures
