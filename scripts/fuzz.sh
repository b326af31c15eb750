#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzz build for SECONDS each, one after the other, on one core.
# New inputs collect in BUILD/fuzz-corpus/NAME, findings in BUILD/fuzz-findings/NAME.
set -euo pipefail
build=${1:?usage: fuzz.sh BUILD [SECONDS]}
seconds=${2:-60}
here=$(cd "$(dirname "$0")/.." && pwd)

# Seeds from the sample tables: their first lines, with the leading byte the CSV harness reads
# as separator and read sizes (0: commas, first read of one byte).
seeds="$build/fuzz-seeds/csv_reader"
mkdir -p "$seeds"
for table in "$here"/data/*.csv; do
    { printf '\000'; head -n 25 "$table"; } > "$seeds/$(basename "$table")"
done

status=0
for harness in "$build"/bin/fuzz_*; do
    name=$(basename "$harness")
    name=${name#fuzz_}
    corpus="$build/fuzz-corpus/$name"
    findings="$build/fuzz-findings/$name"
    mkdir -p "$corpus" "$findings"
    options=(-max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=4096
             -artifact_prefix="$findings/" -print_final_stats=1)
    [[ -f "$here/fuzz/$name.dict" ]] && options+=(-dict="$here/fuzz/$name.dict")
    inputs=("$corpus" "$here/fuzz/corpus/$name")
    [[ -d "$build/fuzz-seeds/$name" ]] && inputs+=("$build/fuzz-seeds/$name")
    echo "== $name: ${seconds}s"
    if ! taskset -c "${FUZZ_CPU:-0}" "$harness" "${options[@]}" "${inputs[@]}"; then
        echo "== $name: a finding, see $findings" >&2
        status=1
    fi
done
exit $status
