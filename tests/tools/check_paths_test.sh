#!/usr/bin/env bash
# tools/check-paths over a small tree: each way narrow text becomes a std::filesystem::path or
# leaves one (a char pointer, a std::string, a std::string_view, said or only implied, appended,
# read back as narrow text) is caught; literals, utf8_path and paths copied from paths are not.
set -euo pipefail
check=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/data" "$root/tests"

failures=0
expect() { # pass|fail name body
    local want=$1 name=$2
    cat >"$root/data/probe.cpp" <<CPP
#include <filesystem>
#include <string>
#include <string_view>
std::filesystem::path utf8_path(std::string_view text);
void take(std::filesystem::path const&);
void probe(char const* text, std::string const& name, std::string_view view, std::filesystem::path dir)
{
$3;
}
CPP
    local got=pass
    "$check" --root "$root" >"$root/out" 2>&1 || got=fail
    if [ "$got" != "$want" ] || { [ "$want" = fail ] && ! grep -q "^data/probe.cpp:8:" "$root/out"; }; then
        echo "FAILED: $name: expected $want, got $got"
        cat "$root/out"
        failures=$((failures + 1))
    fi
}

expect fail "a char pointer" 'std::filesystem::path p(text)'
expect fail "a std::string" 'auto p = std::filesystem::path(name)'
expect fail "a std::string_view" 'std::filesystem::path p{view}'
expect fail "a std::string given for a path" 'take(name)'
expect fail "a std::string after a separator" 'take(dir / name)'
expect fail "appended" 'dir /= text'
expect fail "joined" 'dir += name'
expect fail "read back as narrow text" 'std::string s = dir.string()'
expect fail "read back with one kind of separator" 'std::string s = dir.generic_string()'
expect pass "a literal" 'take(dir / "assets" / "ui")'
expect pass "a literal appended" 'dir += ".csv"; dir /= "saves"'
expect pass "through utf8_path" 'take(dir / utf8_path(name) / utf8_path(text))'
expect pass "a path from a path" 'std::filesystem::path p(dir); take(p.parent_path())'
# Tests are not the program: their folders are the tests' own.
rm "$root/data/probe.cpp"
printf '#include <filesystem>\nstd::filesystem::path p(char const* t) { return t; }\n' >"$root/tests/probe.cpp"
"$check" --root "$root" >"$root/out" 2>&1 || { echo "FAILED: a test's file was checked"; cat "$root/out"; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
