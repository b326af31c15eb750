#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzz build for SECONDS each, as many at once as there are
# processors this process may use (FUZZ_JOBS to choose), each harness pinned to one of them, so a
# CI run takes SECONDS per harness on a processor of its own rather than all of them in a row.
# New inputs collect in BUILD/fuzz-corpus/NAME, findings in BUILD/fuzz-findings/NAME, each
# harness's output in BUILD/fuzz-logs/NAME.log.
set -euo pipefail
build=${1:?usage: fuzz.sh BUILD [SECONDS]}
seconds=${2:-60}
here=$(cd "$(dirname "$0")/.." && pwd)

# Seeds from the sample tables: their first lines, with the leading byte the CSV harness reads
# as separator and read sizes (0: commas, first read of one byte).
seeds="$build/fuzz-seeds/csv_reader"
mkdir -p "$seeds" "$build/fuzz-logs"
for table in "$here"/data/*.csv; do
    { printf '\000'; head -n 25 "$table"; } > "$seeds/$(basename "$table")"
done

# The processors this process may use, one a line, from the kernel's list ("0-3,8,10-11").
allowed_cpus() {
    local range
    for range in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' ' '); do
        seq "${range%-*}" "${range#*-}"
    done
}
mapfile -t cpus < <(allowed_cpus)
jobs=${FUZZ_JOBS:-${#cpus[@]}}
harnesses=("$build"/bin/fuzz_*)
[ "$jobs" -gt ${#harnesses[@]} ] && jobs=${#harnesses[@]}
[ "$jobs" -gt ${#cpus[@]} ] && jobs=${#cpus[@]}

fuzz_one() { # HARNESS CPU: runs it, its output to its log; fails on a finding
    local harness=$1 cpu=$2 name
    name=$(basename "$harness")
    name=${name#fuzz_}
    local corpus="$build/fuzz-corpus/$name" findings="$build/fuzz-findings/$name"
    mkdir -p "$corpus" "$findings"
    local options=(-max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=4096
                   -artifact_prefix="$findings/" -print_final_stats=1)
    [[ -f "$here/fuzz/$name.dict" ]] && options+=(-dict="$here/fuzz/$name.dict")
    local inputs=("$corpus" "$here/fuzz/corpus/$name")
    [[ -d "$build/fuzz-seeds/$name" ]] && inputs+=("$build/fuzz-seeds/$name")
    taskset -c "$cpu" "$harness" "${options[@]}" "${inputs[@]}" > "$build/fuzz-logs/$name.log" 2>&1
}

echo "== ${#harnesses[@]} harnesses, ${seconds}s each, $jobs at a time"
# Slot i runs harnesses i, i + jobs, ... one after the other on processor cpus[i].
for ((slot = 0; slot < jobs; ++slot)); do
    (
        for ((h = slot; h < ${#harnesses[@]}; h += jobs)); do
            name=${harnesses[h]##*/fuzz_}
            fuzz_one "${harnesses[h]}" "${cpus[slot]}" || touch "$build/fuzz-logs/$name.found"
        done
    ) &
done
wait

status=0
for harness in "${harnesses[@]}"; do
    name=${harness##*/fuzz_}
    log="$build/fuzz-logs/$name.log"
    if [ -f "$build/fuzz-logs/$name.found" ]; then
        rm -f "$build/fuzz-logs/$name.found"
        echo "== $name: a finding, see $build/fuzz-findings/$name" >&2
        tail -n 40 "$log" >&2
        status=1
    else
        runs=$(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$log" | sed 's/.*: //')
        echo "== $name: $runs runs, $(grep -o 'cov: [0-9]*' "$log" | tail -n 1)"
    fi
done
exit $status
