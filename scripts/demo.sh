#!/usr/bin/env bash
# Runs every operator on the sample data in data/ and writes the tables to out/.
set -euo pipefail
build=${1:-build}
runner="$build/bin/koralith-run"
mkdir -p out
echo "== operators of the module"
"$runner" --list
