#!/usr/bin/env bash
# Fails, naming them, when C++ files of the tree (tracked, or new and not ignored) are not laid out
# as the project's .clang-format says. `clang-format -i FILE` fixes one.
#
# The layout is checked with clang-format 14 (Debian 12's): other major versions break some lines
# differently with the same .clang-format, so the check says which version it ran with and, when
# that is another one, that a failure may only be the version's. clang-format-14 is preferred when
# it is installed beside another default.
set -euo pipefail
cd "$(dirname "$0")/.."
expected_major=14

major_of() { "$1" --version 2>/dev/null | sed -n 's/.*clang-format version \([0-9]*\).*/\1/p'; }

clang_format=${CLANG_FORMAT:-clang-format}
major=$(major_of "$clang_format")
if [ "$major" != "$expected_major" ] && command -v "clang-format-$expected_major" >/dev/null; then
    clang_format=clang-format-$expected_major
    major=$expected_major
fi
version_note=""
if [ "$major" != "$expected_major" ]; then
    version_note="$clang_format is version ${major:-unknown}, the tree is laid out by clang-format $expected_major"
    echo "warning: $version_note, and other major versions break some lines differently" >&2
fi

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
unformatted=$(printf '%s\0' "${files[@]}" \
    | xargs -0 -n 40 -P 8 "$clang_format" --dry-run 2>&1 \
    | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' \
    | sort -u)
if [ -n "$unformatted" ]; then
    echo "not formatted with .clang-format by clang-format $expected_major (run clang-format -i on them):"
    echo "$unformatted"
    if [ -n "$version_note" ]; then
        echo "note: $version_note: the difference may be the version's alone; reformat only with"
        echo "clang-format $expected_major (install it, or set CLANG_FORMAT to it)"
    fi
    exit 1
fi
echo "formatted as .clang-format says (clang-format ${major:-unknown}, expected $expected_major)"
