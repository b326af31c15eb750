#!/usr/bin/env bash
# koralith-run's bash completion as written by the build: what a Tab offers after each start of
# a command line.
#
#     completion_test.sh COMPLETION_SCRIPT FOLDER_WITH_A_FILE
set -euo pipefail
script=$1
cd "$2"
source "$script"

failed=0
# expect "WORDS" "EXPECTED": the words of the line, the last one being completed (it may be
# empty), and what COMPREPLY must hold, sorted and joined by blanks.
expect() {
    local line=$1 expected=$2
    read -r -a COMP_WORDS <<< "$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _koralith_run || true # its status is of no matter to bash
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
    if [[ $got != "$expected" ]]; then
        echo "after '$line': got '$got', expected '$expected'"
        failed=1
    fi
}

expect "koralith-run K" "KNN"
expect "koralith-run --lo" "--log --log-format"
expect "koralith-run --log-format " "json text"
expect "koralith-run --sep " "';' , auto tab"
expect "koralith-run KNN --set-list " "variables="
expect "koralith-run KNN --set optimistic" "optimisticStop="
expect "koralith-run AssignmentSolver --set nA" "nAds="
expect "koralith-run AssignmentSolver --set-list " "productList="
expect "koralith-run DatasetReduction --set reduction" "reductionFactor="
expect "koralith-run --in " "0= 1="
# "--in 0=" is split by bash at the '=': the table's file comes after it.
expect "koralith-run KNN --in 0 = tab" "table.csv"
expect "koralith-run KNN --out tab" "table.csv"
expect "koralith-run KNN --set-l" "--set-list"
exit $failed
