#!/usr/bin/env bash
# Runs the README's koralith-run examples as written: installed with the build's install rules
# into a temporary prefix on the PATH, from a folder that holds the clone's data/ as a fresh
# clone does. The `make install` line is what this script does itself.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" > /dev/null
for file in share/man/man1/koralith-run.1 share/bash-completion/completions/koralith-run; do
    [ -s "$work/prefix/$file" ] || { echo "make install left out $file"; exit 1; }
done
mkdir "$work/clone"
ln -s "$source/data" "$work/clone/data"
export PATH="$work/prefix/bin:$PATH"
unset KORALITH_PLUGIN

# The indented block after "From a fresh clone, in its folder:", continuation lines joined.
commands=$(awk '
    /From a fresh clone, in its folder:/ { found = 1; next }
    found && /^    / { sub(/^    /, ""); line = line $0; if (line ~ /\\$/) { sub(/\\$/, "", line); next }
                       print line; line = ""; started = 1; next }
    found && started && !/^    / { exit }
' "$source/README.md")
[ -n "$commands" ] || { echo "no examples found in README.md"; exit 1; }

cd "$work/clone"
count=0
while IFS= read -r command; do
    case "$command" in make\ *) continue ;; esac
    echo "+ $command"
    bash -c "$command" > "$work/stdout" 2> "$work/stderr" || {
        echo "failed:"; cat "$work/stderr"; exit 1
    }
    count=$((count + 1))
done <<< "$commands"
[ -s out/knn.csv ] && [ -s out/knn.log ] || { echo "the examples' outputs are missing"; exit 1; }
echo "$count examples ran"
