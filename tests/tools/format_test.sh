#!/usr/bin/env bash
# tools/format refuses what is not C++ and leaves it as it was: the formatter takes any text for C++.
set -euo pipefail
format=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
for name in page.md script.sh CMakeLists.txt; do
    printf '# A title\n\n`tools/check-layers` checks it.\n' > "$dir/$name"
    cp "$dir/$name" "$dir/$name.orig"
    status=0
    "$format" "$dir/$name" 2> "$dir/err" || status=$?
    if [ "$status" -ne 2 ] || ! grep -qF "is not a C++ file" "$dir/err"; then
        echo "FAILED: $name: expected status 2 and the refusal, got $status: $(cat "$dir/err")"
        failures=$((failures + 1))
    fi
    if ! cmp -s "$dir/$name" "$dir/$name.orig"; then
        echo "FAILED: $name was changed"
        failures=$((failures + 1))
    fi
done
exit "$failures"
