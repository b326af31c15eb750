#!/usr/bin/env bash
# koralith-run under mpirun, end to end (reading and writing included): each case at 1, 2 and 4
# ranks x 3 threads, every rank pinned by a rankfile to cores of its own, the rank counts taken in
# turn within each repeat so that the machine's drift hits them alike. Prints each case's median
# wall time, the speed-up against 1 rank, the largest rank's peak memory against 1 rank, and
# whether the table is byte for byte that of one process (DatasetReduction: one process with
# R x 3 threads; KNN: the same settings).
#
#   bench/distributed_bench.sh BUILD_DIR [WORK_DIR]
# Environment: ROWS (4000000; KNN in 8-D takes a quarter), REPEATS (3), CASES (all: kmeans100
# kmeans1000 centers knn2_replicated knn2_sharded knn8_replicated knn8_sharded weak_kmeans
# weak_knn2_sharded), CORES (0: the first of the twelve cores the ranks take).
set -euo pipefail
build=$1
work=${2:-$build/distributed-bench}
runner=$build/bin/koralith-run
rows=${ROWS:-4000000}
repeats=${REPEATS:-3}
first_core=${CORES:-0}
cases=${CASES:-kmeans100 kmeans1000 centers knn2_replicated knn2_sharded knn8_replicated
knn8_sharded weak_kmeans weak_knn2_sharded}
mkdir -p "$work"
work=$(cd "$work" && pwd)
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMP_DYNAMIC=FALSE
threads=3

# Uniform rows of D variables, the first column an id; cached by size.
table() { # table ROWS D: prints the path
  local path=$work/rows_${1}x$2.csv
  if [ ! -s "$path" ]; then
    /usr/bin/python3 - "$1" "$2" "$path" <<'PY'
import sys
import numpy as np
n, d, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = np.random.default_rng(20270103)
with open(path, "w") as out:
    out.write("id," + ",".join("v%d" % j for j in range(d)) + "\n")
    for start in range(0, n, 200000):
        block = rng.random((min(200000, n - start), d), dtype=np.float32)
        ids = np.arange(start, start + len(block)).reshape(-1, 1)
        np.savetxt(out, np.hstack([ids, block]), fmt=["%d"] + ["%.6f"] * d, delimiter=",")
PY
  fi
  echo "$path"
}
variables() { # variables D
  local list=v0 j
  for ((j = 1; j < $1; j++)); do list="$list,v$j"; done
  echo "$list"
}
rankfile() { # rankfile RANKS: prints the path; rank r on cores first+3r .. first+3r+2
  local path=$work/rankfile_$1 r
  : >"$path"
  for ((r = 0; r < $1; r++)); do
    echo "rank $r=$(hostname) slot=$((first_core + 3 * r))-$((first_core + 3 * r + 2))" >>"$path"
  done
  echo "$path"
}
# One timed run: RANKS OUT ARGS...; sets wall (seconds) and peak (the largest rank's KiB).
timed() {
  local ranks=$1 out=$2
  shift 2
  local start end
  rm -f "$work"/peak.*
  start=$(date +%s.%N)
  timeout --kill-after=10 1800 mpirun -n "$ranks" --rankfile "$(rankfile "$ranks")" \
    --mca btl self,vader /bin/sh "$work/rank_peak.sh" "$runner" "$@" --set ncpu=$threads -q --out "$out" \
    2>"$work/last.err" || {
    echo "run failed: $*" >&2
    cat "$work/last.err" >&2
    return 1
  }
  end=$(date +%s.%N)
  wall=$(echo "$end - $start" | bc)
  peak=$(cat "$work"/peak.* | sort -n | tail -1)
}
# Each rank under /usr/bin/time, its peak resident memory (KiB) in a file of its own.
cat >"$work/rank_peak.sh" <<'WRAP'
#!/bin/sh
exec /usr/bin/time -f %M -o "$(dirname "$0")/peak.$OMPI_COMM_WORLD_RANK" "$@"
WRAP
chmod +x "$work/rank_peak.sh"
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# A case: NAME IDENTICAL(reduction|same|none) RANK_COUNTS ROWS_PER_RANK(0: fixed) ARGS...
# ROWS_PER_RANK > 0 is weak scaling: R ranks get R x that many rows.
run_case() {
  local name=$1 identical=$2 counts=$3 weak=$4
  shift 4
  local -A walls peaks
  local r i
  for ((i = 0; i < repeats; i++)); do
    for r in $counts; do
      local args=("$@")
      [ "$weak" -gt 0 ] && args=("${@//@ROWS@/$(table $((weak * r)) "$WEAK_D")}")
      timed "$r" "$work/$name.$r.csv" "${args[@]}"
      walls[$r]="${walls[$r]:-} $wall"
      peaks[$r]="${peaks[$r]:-} $peak"
    done
  done
  local base_wall base_peak
  base_wall=$(median ${walls[1]})
  base_peak=$(median ${peaks[1]})
  for r in $counts; do
    local w p same=-
    w=$(median ${walls[$r]})
    p=$(median ${peaks[$r]})
    if [ "$identical" != none ] && [ "$weak" -eq 0 ]; then
      local one_threads=$threads
      [ "$identical" = reduction ] && one_threads=$((threads * r))
      local one=$work/$name.one$one_threads.csv
      [ -s "$one" ] || taskset -c "$first_core-$((first_core + 11))" "$runner" "$@" \
        --set ncpu=$one_threads -q --out "$one"
      cmp -s "$one" "$work/$name.$r.csv" && same=yes || same=NO
    fi
    local ratio
    if [ "$weak" -gt 0 ]; then
      ratio=$(echo "scale=2; $w / $base_wall" | bc)x_time
    else
      ratio=$(echo "scale=2; $base_wall / $w" | bc)x_speed
    fi
    printf '%-18s R=%d x %d  wall %8.2f s  %-12s peak/rank %7d MiB (%.2fx)  identical %s  load %s\n' \
      "$name" "$r" "$threads" "$w" "$ratio" $((p / 1024)) "$(echo "scale=3; $p / $base_peak" | bc)" \
      "$same" "$(cut -d' ' -f1 /proc/loadavg)"
  done
}

t8=$(table "$rows" 8)
t2=$(table "$rows" 2)
t8_knn=$(table $((rows / 4)) 8) # in 8-D a quarter of the rows: the search costs far more a row
reduce8=(DatasetReduction --in "0=$t8" --set primaryKey=id --set-list "variables=$(variables 8)")
knn2=(KNN --in "0=$t2" --set primaryKey=id --set-list "variables=$(variables 2)" --set k=10)
knn8=(KNN --in "0=$t8_knn" --set primaryKey=id --set-list "variables=$(variables 8)" --set k=10)
exact=(--set optimisticStop=1 --set maxNeighbour=2147483647)
for c in $cases; do
  case $c in
  kmeans100) run_case "$c" reduction "1 2 4" 0 "${reduce8[@]}" --set algo=2 --set newSize=100 \
    --set nIter=10 --set seed=1 ;;
  kmeans1000) run_case "$c" reduction "1 2 4" 0 "${reduce8[@]}" --set algo=2 --set newSize=1000 \
    --set nIter=5 --set seed=1 ;;
  centers) run_case "$c" reduction "1 2 4" 0 "${reduce8[@]}" --set algo=1 --set newSize=1000 \
    --set maxDistance=0 --set seed=1 ;;
  knn2_replicated) run_case "$c" same "1 2 4" 0 "${knn2[@]}" ;;
  knn2_sharded) run_case "$c" same "1 2 4" 0 "${knn2[@]}" "${exact[@]}" --set distributedSearch=1 ;;
  knn8_replicated) run_case "$c" same "1 2 4" 0 "${knn8[@]}" --set m=4 ;;
  knn8_sharded) run_case "$c" none "1 2 4" 0 "${knn8[@]}" --set m=4 --set distributedSearch=1 ;;
  weak_kmeans)
    WEAK_D=8 run_case "$c" none "1 4" "$rows" DatasetReduction --in 0=@ROWS@ --set primaryKey=id \
      --set-list "variables=$(variables 8)" --set algo=2 --set newSize=100 --set nIter=10 \
      --set seed=1 ;;
  weak_knn2_sharded)
    WEAK_D=2 run_case "$c" none "1 4" "$rows" KNN --in 0=@ROWS@ --set primaryKey=id \
      --set-list "variables=$(variables 2)" --set k=10 "${exact[@]}" --set distributedSearch=1 ;;
  *) echo "unknown case $c" >&2; exit 2 ;;
  esac
done
