#!/usr/bin/env bash
# Fails, naming them, when C++ files of the tree (tracked, or new and not ignored) are not laid out
# as the project's .clang-format says. `clang-format -i FILE` fixes one.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
unformatted=$(printf '%s\0' "${files[@]}" \
    | xargs -0 -n 40 -P 8 "$clang_format" --dry-run 2>&1 \
    | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' \
    | sort -u)
if [ -n "$unformatted" ]; then
    echo "not formatted with .clang-format (run clang-format -i on them):"
    echo "$unformatted"
    exit 1
fi
