#!/usr/bin/env bash
# koralith-run under mpirun when things go wrong: a rank killed, a rank stopped, bad input on one
# rank, inputs and outputs that are not regular files, an operator that runs in one process, and a
# slow step that must not look like a silent rank. Every run ends within 20 s (a run that goes on
# is a failure), with a non-zero exit and a clear message, --out as before, no temporary file and
# no process left behind.
#   faults.sh KORALITH_RUN MPIRUN WORK_DIR
set -uo pipefail
runner=$1
mpirun=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
export TMPDIR=$work/tmp # the ranks' spill files: nothing may stay there either
mkdir -p "$TMPDIR"
failures=0
fail() {
  echo "FAIL: $*"
  failures=1
}

# 200000 rows of four variables from a fixed generator; a text cell near the end where asked.
table() { # table FILE ROWS [TEXT_ROW]
  awk -v rows="$2" -v text="${3:--1}" 'BEGIN {
    s = 12345; print "id,a,b,c,d"
    for (i = 0; i < rows; i++) {
      line = "r" i
      for (v = 0; v < 4; v++) { s = (s * 1103515245 + 12345) % 2147483648; line = line "," s / 2147483648 }
      if (i == text) line = "r" i ",0.5,many,1,1"
      print line
    } }' >"$1"
}
table "$work/big.csv" 200000
table "$work/bad.csv" 3000 2900

ranks=(--oversubscribe --bind-to none -n 3)
# Open MPI's help messages, aggregated, are mpirun's own; the lines checked are ours or its one-line
# notice of a killed rank.
run() { # run NAME TIMEOUT ARGS...: runs mpirun in the background, its stderr in NAME.err
  local name=$1 limit=$2
  shift 2
  (timeout --kill-after=5 "$limit" "$mpirun" "${ranks[@]}" "$runner" "$@" >"$work/$name.out" \
     2>"$work/$name.err"; echo $? >"$work/$name.code") &
  echo $! >"$work/$name.pid"
}
wait_for_line() { # wait_for_line NAME TEXT: until the run logs TEXT (at most 20 s)
  for _ in $(seq 1 200); do
    grep -q "$2" "$work/$1.err" 2>/dev/null && return 0
    [ -f "$work/$1.code" ] && return 1
    sleep 0.1
  done
  return 1
}
rank_pid() { # rank_pid RANK: the process of that rank of the run on $work
  local p
  for p in $(pgrep -f "koralith-run .*$work/"); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "OMPI_COMM_WORLD_RANK=$1"; then
      echo "$p"
      return
    fi
  done
}
finish() { # finish NAME: waits for the run; sets code, seconds
  local started=$1
  wait "$(cat "$work/$2.pid")" 2>/dev/null
  code=$(cat "$work/$2.code")
  seconds=$(($(date +%s) - started))
}
check_end() { # check_end NAME EXPECTED_TEXT: the checks every failed run must pass
  local name=$1 text=$2
  [ "$code" -ne 0 ] || fail "$name: exit 0"
  [ "$code" -ne 124 ] && [ "$code" -ne 137 -o "$name" = killed ] || fail "$name: ended by the timeout"
  [ "$seconds" -le 20 ] || fail "$name: took ${seconds} s"
  grep -q -- "$text" "$work/$name.err" || fail "$name: no '$text' in: $(head -c 2000 "$work/$name.err")"
  [ "$(cat "$work/out.csv")" = "kept" ] || fail "$name: --out changed"
  sleep 1
  local left
  left=$(pgrep -f "koralith-run .*$work/" | while read -r p; do
    [ "$(ps -o stat= -p "$p" | cut -c1)" != Z ] && echo "$p"; done)
  [ -z "$left" ] || fail "$name: processes left: $left"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "$name: files left in TMPDIR: $(ls -A "$TMPDIR")"
  [ "$(ls -A "$work" | grep -c '^\.out')" = 0 ] || fail "$name: a temporary file beside --out"
  echo "$name: exit $code after ${seconds} s; --out kept"
}
centers=(DatasetReduction --in "0=$work/big.csv" --set primaryKey=id --set-list variables=a,b,c,d
         --set algo=1 --set newSize=50000 --set maxDistance=0 --set ncpu=2 --out "$work/out.csv")

# A rank killed mid-run: mpirun ends the job at once.
echo kept >"$work/out.csv"
started=$(date +%s)
run killed 30 "${centers[@]}"
if wait_for_line killed "Center 200/"; then
  kill -9 "$(rank_pid 1)"
else
  fail "killed: the run did not get going: $(cat "$work/killed.err")"
fi
finish "$started" killed
check_end killed "exited on signal 9"

# A rank stopped (SIGSTOP): the others hear nothing for --rank-timeout and end the job.
echo kept >"$work/out.csv"
started=$(date +%s)
run stopped 30 "${centers[@]}" --rank-timeout 3
if wait_for_line stopped "Center 200/"; then
  kill -STOP "$(rank_pid 1)"
else
  fail "stopped: the run did not get going: $(cat "$work/stopped.err")"
fi
finish "$started" stopped
check_end stopped "rank 1 has not answered for 3 s"

# Bad input in the last rank's part: every rank ends with the same code; the line names the rank
# and the table's row.
echo kept >"$work/out.csv"
started=$(date +%s)
run bad 30 KNN --in "0=$work/bad.csv" --set primaryKey=id --set-list variables=a,b,c,d --set k=2 \
  --out "$work/out.csv"
finish "$started" bad
check_end bad "ERROR (rank 2) var b is not a number: 'many' (input pin 0, data row 2901, key 'r2900')"
[ "$code" = 1 ] || fail "bad: exit $code, not 1"

# Standard input cannot be cut into parts: refused, as a usage error.
echo kept >"$work/out.csv"
started=$(date +%s)
run piped 30 KNN --in 0=- --set primaryKey=id --set-list variables=a,b --set k=2 \
  --out "$work/out.csv" </dev/null
finish "$started" piped
check_end piped "standard input: under mpirun each rank reads its part"
[ "$code" = 2 ] || fail "piped: exit $code, not 2"

# AssignmentSolver runs in one process.
data=$(dirname "$0")/../../data
echo kept >"$work/out.csv"
started=$(date +%s)
run assign 30 AssignmentSolver --in "0=$data/assign_customers.csv" \
  --in "1=$data/assign_products.csv" --set primaryKey=CustomerId --set nAds=2 \
  --set-list productList=Mug,Poster,Tshirt,Cap,Sticker --out "$work/out.csv"
finish "$started" assign
check_end assign "AssignmentSolver runs in one process; start it without mpirun"

# Standard output gets the table through rank 0, as one process writes it.
"$runner" KNN --in "0=$work/bad.csv" --set primaryKey=id --set-list variables=a,c --set k=2 -q \
  >"$work/one_stdout.csv"
timeout --kill-after=5 60 "$mpirun" "${ranks[@]}" "$runner" KNN --in "0=$work/bad.csv" --set primaryKey=id \
  --set-list variables=a,c --set k=2 -q >"$work/ranks_stdout.csv" ||
  fail "stdout: exit $?"
cmp -s "$work/one_stdout.csv" "$work/ranks_stdout.csv" || fail "stdout: the tables differ"
echo "stdout: the table through rank 0 is one process's"

# A step far longer than --rank-timeout (the N-by-N regrouping on rank 0 while the others wait)
# ends well: the waiting ranks still hear the heartbeats.
table "$work/regroup.csv" 15000
started=$(date +%s)
timeout --kill-after=5 120 "$mpirun" "${ranks[@]}" "$runner" DatasetReduction --in "0=$work/regroup.csv" \
  --set primaryKey=id --set-list variables=a,b,c,d --set algo=0 --set reductionFactor=4 \
  --set ncpu=2 --rank-timeout 1 -q --out "$work/regroup_out.csv" 2>"$work/regroup.err" ||
  fail "slow step: exit $?: $(cat "$work/regroup.err")"
echo "slow step: $(($(date +%s) - started)) s with --rank-timeout 1, exit 0"

exit $failures
