#!/bin/sh
# format.sh -- the tree's C++ laid out by its own .clang-format.
#
#   sh tools/format.sh           # rewrite every file that is not
#   sh tools/format.sh --check   # only list them; exit 1 if there are any
set -eu
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || {
    echo "format: clang-format is not installed (sh tools/bootstrap.sh --test-tools)" >&2
    exit 1
}
files=$(git ls-files '*.cc' '*.h')
if [ "${1:-}" = --check ]; then
    bad=""
    for file in $files; do
        clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || bad="$bad $file"
    done
    if [ -n "$bad" ]; then
        echo "format: not laid out by .clang-format (sh tools/format.sh rewrites them):" >&2
        for file in $bad; do echo "  $file" >&2; done
        exit 1
    fi
    echo "format: every file as .clang-format lays it out"
    exit 0
fi
# shellcheck disable=SC2086
clang-format -i $files
