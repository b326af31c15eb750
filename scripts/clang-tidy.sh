#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over every C++ source of the tree that BUILD
# compiles (its compile_commands.json; generated sources left out), JOBS at a time, and fails
# when any of them has a finding. Our headers are checked where the sources include them.
# `make tidy` configures, builds (the sources include moc output) and runs this.
set -euo pipefail
build=${1:?usage: clang-tidy.sh BUILD [JOBS]}
jobs=${2:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
clang_tidy=${CLANG_TIDY:-clang-tidy}
database="$build/compile_commands.json"
if [ ! -f "$database" ]; then
    echo "$database is missing: configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
    exit 2
fi

# The tree's tracked sources that the build compiles, in the database's order.
mapfile -t sources < <(cd "$root" && git ls-files -- '*.cpp' | sed "s|^|$root/|" \
    | grep -Fx -f <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database"))
if [ ${#sources[@]} -eq 0 ]; then
    echo "no source of the tree in $database" >&2
    exit 2
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "clang-tidy ($("$clang_tidy" --version | sed -n 's/.*version \([0-9.]*\).*/\1/p')) over ${#sources[@]} sources, $jobs at a time"
status=0
printf '%s\0' "${sources[@]}" \
    | xargs -0 -n 1 -P "$jobs" "$clang_tidy" -p "$build" --quiet > "$log" 2>&1 || status=$?
# One line per finding, once, although a header's findings come with every source that includes it
# (a finding in a macro given on the command line comes without a place).
findings=$(grep -E '^([^ ].*:[0-9]+:[0-9]+: )?(warning|error): ' "$log" | sed "s|^$root/||" \
    | sort -u || true)
if [ -n "$findings" ]; then
    echo "$findings"
    echo "findings of .clang-tidy: $(echo "$findings" | wc -l) (all of a file's: clang-tidy -p $build FILE)"
    exit 1
fi
if [ $status -ne 0 ]; then
    grep -v ' warnings\{0,1\} generated\.$' "$log" || true
    exit 1
fi
echo "no findings"
