#!/usr/bin/env bash
# tools/check-layers over small trees: each way of defining code in another library's namespace,
# each spelling of an include of a later library or of a higher sub-folder of a library's inner
# order, another library's private header and a link to a later library are caught; declarations,
# the library's own code, dead branches and includes downwards are not.
set -euo pipefail
check=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/data" "$root/race" "$root/scene/draw"
printf 'set(VARN_LIBRARY_DIRS\n    data race\n    scene/draw)\n' > "$root/CMakeLists.txt"
# the headers the probes include: the check reads what the compiler finds
mkdir -p "$root/app/shell" "$root/app/race"
for header in race/lap.hpp scene/draw/base.hpp app/race/running.hpp app/run_state.hpp app/shell/window.hpp; do
    printf '#pragma once\n' > "$root/$header"
done

failures=0
expect() { # pass|fail name source
    local want=$1 name=$2
    printf '%s\n' "$3" > "$root/scene/draw/probe.cpp"
    local got=pass
    "$check" --root "$root" > "$root/out" 2>&1 || got=fail
    if [ "$got" != "$want" ]; then
        echo "FAILED: $name: expected $want, got $got"
        cat "$root/out"
        failures=$((failures + 1))
    fi
}

expect fail "one line" 'namespace varn::race { void f() {} }'
expect fail "nested on one line" 'namespace varn { namespace race { void f() {} } }'
expect fail "brace on the next line" $'namespace varn::race\n{\nvoid f()\n{\n}\n}'
expect fail "qualified in varn" $'namespace varn {\nvoid race::f()\n{\n}\n}'
expect fail "fully qualified" $'void varn::race::f()\n{\n}'
expect fail "qualified from the root" $'void ::varn::race::Lap::Lap() : n_{1} {}'
expect fail "a variable" $'namespace varn::race {\nint x = 3;\n}'
expect fail "an operator" $'namespace varn {\nbool race::operator==(const race::X&, const race::X&) { return true; }\n}'
expect fail "a class" $'namespace varn {\nstruct race::Lap {\n};\n}'
expect fail "a namespace opened through a macro" $'#define OPEN namespace varn::race {\nOPEN\nvoid f() {}\n}'
expect fail "a namespace with an attribute" $'namespace [[deprecated]] varn::race {\nvoid f() {}\n}'
expect fail "a namespace with a compiler attribute" $'namespace varn::race __attribute__((visibility("hidden"))) {\nvoid f() {}\n}'
expect fail "a definition through an alias" $'namespace r = varn::race;\nvoid r::f() {}'
expect fail "a definition through an alias in varn" $'namespace varn {\nnamespace r = race;\nvoid r::f() {}\n}'
expect pass "an alias of its own namespace" $'namespace d = varn::scene;\nvoid d::f() {}'
expect pass "a dead branch" $'#if 0\nnamespace varn::race { void f() {} }\n#endif'
expect pass "declarations only" $'namespace varn::race {\nclass Lap;\nenum class Kind : int;\n}'
expect pass "its own and varn" $'namespace varn {\nnamespace {\nvoid g() {}\n}\nvoid h() {}\nnamespace scene {\nvoid k() {}\n}\n}'
expect pass "members of its own types" $'namespace varn::scene {\nDraw::Draw() : n_{1} {}\nbool Draw::operator==(const Draw&) const { return true; }\n}'
expect pass "names in comments and strings" $'// namespace varn::race { void f() {} }\nconst char* s = "namespace varn::race { void f() {} }";'
expect pass "an earlier library" '#include "race/lap.hpp"'
# using enum at namespace scope in a header, named by its file and line; in a body or a class, or in a
# source file, it stays with its reader
# a file planted, the check run, and the report naming what it must; the file goes again
plant() { # pass|fail name file source [what the report must name]
    local want=$1 name=$2 file=$3 names=${5:-}
    printf '%s\n' "$4" > "$root/$file"
    local got=pass
    "$check" --root "$root" > "$root/out" 2>&1 || got=fail
    if [ "$got" != "$want" ] || { [ -n "$names" ] && ! grep -qF "$names" "$root/out"; }; then
        echo "FAILED: $name: expected $want${names:+ naming '$names'}, got $got"
        cat "$root/out"
        failures=$((failures + 1))
    fi
    rm "$root/$file"
}
expect_header() { # pass|fail name source [line the report names]
    plant "$1" "$2" scene/draw/probe.hpp "$3" "${4:+scene/draw/probe.hpp:$4: using }"
}
enum_kind=$'namespace varn::scene {\nenum class Kind { one };\n'
expect_header fail "using enum in a namespace" "$enum_kind"$'using enum Kind;\n}' 3
expect_header fail "using enum at file scope" $'enum class Kind { one };\n\nusing enum Kind;' 3
expect_header fail "using enum in a nested namespace" "$enum_kind"$'namespace detail {\nusing enum varn::scene::Kind;\n}\n}' 4
expect_header fail "using an enumerator in a namespace" "$enum_kind"$'using Kind::one;\n}' 3
expect_header fail "using a qualified enumerator at file scope" "$enum_kind"$'}\nusing varn::scene::Kind::one;' 4
expect_header pass "using a function" $'namespace varn::scene {\nnamespace detail { inline void one() {} }\nusing detail::one;\n}'
expect_header pass "using an enumerator in a function" "$enum_kind"$'inline int f()\n{\n    using Kind::one;\n    return 0;\n}\n}'
expect_header pass "using enum in a function" "$enum_kind"$'inline int f()\n{\n    using enum Kind;\n    return 0;\n}\n}'
expect_header pass "using enum in a class" "$enum_kind"$'struct S {\n    using enum Kind;\n};\n}'
expect_header pass "using enum in a comment" "$enum_kind"$'// using enum Kind;\n}'
expect pass "using enum in a source file" $'namespace varn::scene {\nenum class Kind { one };\nusing enum Kind;\n}'
# the include probe must sit in an earlier library
printf '#include "scene/draw/base.hpp"\n' > "$root/data/probe.cpp"
printf '\n' > "$root/scene/draw/probe.cpp"
if "$check" --root "$root" > "$root/out" 2>&1; then
    echo "FAILED: an include of a later library from data/ passed"
    failures=$((failures + 1))
fi
rm "$root/data/probe.cpp"

# Every spelling the compiler takes for a header of a later library, planted one at a time in race/
# (floor 2) against scene/draw/base.hpp (floor 3); a dead branch is not read.
mkdir -p "$root/misc"
printf '#pragma once\n' > "$root/scene/draw/table.inc"
printf '#pragma once\n' > "$root/misc/loose.hpp"
ln -s ../scene/draw/base.hpp "$root/race/link.hpp"
base='scene/draw/base.hpp" of scene/draw'
plant fail "an angle-bracket include" race/probe.cpp '#include <scene/draw/base.hpp>' "race/probe.cpp:1: includes \"$base"
plant fail "a path up from the file's folder" race/probe.cpp '#include "../scene/draw/base.hpp"' "$base"
plant fail "a path through lib/../" race/probe.cpp '#include "race/../scene/draw/base.hpp"' "$base"
plant fail "a macro include" race/probe.cpp $'#define HEADER "scene/draw/base.hpp"\n#include HEADER' "race/probe.cpp:2: includes \"$base"
plant fail "a line continuation" race/probe.cpp $'int a;\n#include \\\n    "scene/draw/base.hpp"' "race/probe.cpp:2: includes \"$base"
plant fail "a comment inside the directive" race/probe.cpp '#include /* the base */ "scene/draw/base.hpp"' "$base"
plant fail "an include_next" race/probe.cpp '#include_next <scene/draw/base.hpp>' "$base"
plant fail "a header no library holds" race/probe.cpp '#include "misc/loose.hpp"' '"misc/loose.hpp", which no library holds'
plant fail "a .inc file that includes" race/table.inc '#include "scene/draw/base.hpp"' "race/table.inc:1: includes \"$base"
plant fail "a .inc file of a later library" race/probe.cpp '#include "scene/draw/table.inc"' "scene/draw/table.inc"
plant fail "a symlink to a later library" race/probe.cpp '#include "race/link.hpp"' "$base"
plant fail "an include of the Windows build" race/probe.cpp $'#ifdef _WIN32\n#include "scene/draw/base.hpp"\n#endif' "race/probe.cpp:2: includes \"$base"
plant fail "an include of a Windows file" race/probe_windows.cpp '#include "scene/draw/base.hpp"' "$base"
plant pass "a dead #if 0 include" race/probe.cpp $'#if 0\n#include "scene/draw/base.hpp"\n#endif'
plant pass "a header's own folder" scene/draw/probe.hpp '#include "base.hpp"'
rm "$root/race/link.hpp"
# a path relative to the including file's folder: scene/ a library below scene/draw/
printf 'set(VARN_LIBRARY_DIRS\n    data race scene\n    scene/draw)\n' > "$root/CMakeLists.txt"
plant fail "a path relative to the file's folder" scene/probe.cpp '#include "draw/base.hpp"' "scene/probe.cpp:1: includes \"$base"
printf 'set(VARN_LIBRARY_DIRS\n    data race\n    scene/draw)\n' > "$root/CMakeLists.txt"
# a private header is its library's own
printf '#pragma once\n' > "$root/race/lap_impl.hpp"
plant fail "another library's private header" scene/draw/probe.cpp '#include "race/lap_impl.hpp"' '"race/lap_impl.hpp", a private header of race'
plant pass "the library's own private header" race/probe.cpp '#include "race/lap_impl.hpp"'
rm "$root/race/lap_impl.hpp"

# a library's CMake link list names only earlier libraries
expect_links() { # pass|fail name list
    local names=""
    [ "$1" = pass ] || names="race/CMakeLists.txt:"
    plant "$1" "$2" race/CMakeLists.txt "$3" "$names"
}
expect_links fail "a link to a later library" 'varn_library(race DEPS varn_data varn_scene_draw)'
expect_links fail "a link on a second line" $'# race\ntarget_link_libraries(varn_race\n    PRIVATE varn_scene_draw)'
expect_links pass "links to earlier libraries" $'varn_library(race DEPS varn_data)\ntarget_link_libraries(varn_race PRIVATE SDL3::SDL3)'
expect_links pass "a later library in a comment" $'varn_library(race DEPS varn_data) # not varn_scene_draw'

# Each top folder is one band of the order, and no two top folders include each other.
printf 'set(VARN_LIBRARY_DIRS\n    data scene/view race\n    scene/draw)\n' > "$root/CMakeLists.txt"
plant fail "a library apart from its folder's band" race/probe.cpp '' "scene/: its libraries are on floors 2, 4, not one band"
printf 'set(VARN_LIBRARY_DIRS\n    data race\n    scene/draw)\n' > "$root/CMakeLists.txt"
printf '#pragma once\n' > "$root/data/base.hpp"
printf '#include "race/lap.hpp"\n' > "$root/data/probe.cpp"
plant fail "two folders that include each other" race/probe.cpp '#include "data/base.hpp"' "data/ and race/ include each other"
rm "$root/data/probe.cpp"
printf '#include "race/lap.hpp"\n#include "data/base.hpp"\n' > "$root/scene/draw/probe.cpp"
"$check" --root "$root" --map > "$root/out" 2>&1
if ! tr -s ' ' < "$root/out" | grep -qxF 'scene/ data/ race/'; then
    echo "FAILED: --map does not show what scene/ includes"
    cat "$root/out"
    failures=$((failures + 1))
fi
rm "$root/data/base.hpp"
printf '\n' > "$root/scene/draw/probe.cpp"

# A library's inner order: app/'s sub-folders, lowest first, below app/'s own files.
mkdir -p "$root/app/shell" "$root/app/race"
printf 'set(VARN_LIBRARY_DIRS\n    data race\n    scene/draw\n    app)\n' > "$root/CMakeLists.txt"
printf 'set(VARN_APP_DIRS shell race)\n' > "$root/app/CMakeLists.txt"
"$check" --root "$root" --map > "$root/out" 2>&1
for row in '4.1 app/shell/ varn' '4.2 app/race/ varn' '4.3 app/ varn'; do
    if ! tr -s ' ' < "$root/out" | grep -qxF " $row"; then
        echo "FAILED: --map does not show the row '$row'"
        cat "$root/out"
        failures=$((failures + 1))
    fi
done
expect_include() { # pass|fail name file include
    local want=$1 name=$2 file=$3 include=$4
    printf '#include "%s"\n' "$include" > "$root/$file"
    local got=pass
    "$check" --root "$root" > "$root/out" 2>&1 || got=fail
    if [ "$got" != "$want" ]; then
        echo "FAILED: $name: expected $want, got $got"
        cat "$root/out"
        failures=$((failures + 1))
    elif [ "$want" = fail ] && ! grep -qF "$file:1: includes \"$include\"" "$root/out"; then
        echo "FAILED: $name: the message names neither $file nor its include"
        cat "$root/out"
        failures=$((failures + 1))
    fi
    rm "$root/$file"
}
expect_include fail "a lower sub-folder includes a higher one" app/shell/probe.cpp app/race/running.hpp
expect_include fail "a sub-folder includes its library's own files" app/race/probe.cpp app/run_state.hpp
expect_include fail "a sub-folder's header includes a higher one" app/shell/probe.hpp app/race/running.hpp
expect_include fail "a library below includes a sub-folder" race/probe.cpp app/shell/window.hpp
expect_include pass "a higher sub-folder includes a lower one" app/race/probe.cpp app/shell/window.hpp
expect_include pass "a sub-folder includes a library below" app/shell/probe.cpp scene/draw/base.hpp
expect_include pass "the library's own files include its sub-folders" app/main_loop.cpp app/race/running.hpp
mkdir -p "$root/app/lan"
printf '\n' > "$root/app/lan/probe.cpp"
if "$check" --root "$root" > "$root/out" 2>&1; then
    echo "FAILED: code in a sub-folder of app/ outside its inner order passed"
    failures=$((failures + 1))
elif ! grep -qF "app/lan/: holds code" "$root/out"; then
    echo "FAILED: the message does not name app/lan/"
    cat "$root/out"
    failures=$((failures + 1))
fi
rm -rf "$root/app/lan"

# docs/architecture.md's floor tables: a row for each library, and one for app/ at its whole floor.
mkdir -p "$root/docs"
doc_rows=$'| 1 | `data/` | `varn` | x |\n| 2 | `race/` | `race` | x |\n| 3 | `scene/draw/` | `scene` | x |\n| 4 | `app/` | `varn` | x |\n\n| 4.1 | `app/shell/` | x | x |\n| 4.2 | `app/race/` | x | x |\n| 4.3 | `app/` | x | x |'
expect_doc() { # pass|fail name rows
    plant "$1" "$2" docs/architecture.md "$3"
}
expect_doc pass "the doc's floors are the order" "$doc_rows"
expect_doc fail "a library's row at another floor" "${doc_rows/| 2 | \`race\/\`/| 3 | \`race\/\`}"
expect_doc fail "a library without a row" "${doc_rows/| 3 | \`scene\/draw\/\` | \`scene\` | x |/}"
expect_doc fail "a sub-folder without a row" "${doc_rows/| 4.2 | \`app\/race\/\` | x | x |/}"
expect_doc fail "a row for no library" "$doc_rows"$'\n| 5 | `audio/` | x | x |'
rm -rf "$root/docs"
exit "$failures"
