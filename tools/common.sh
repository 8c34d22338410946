# Shared by tools/run and tools/test: bootstrap when needed, then configure and build a preset.
set -euo pipefail
tools_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$tools_dir")
source "$tools_dir/deps/versions.sh"
export CCACHE_DIR=${CCACHE_DIR:-$VARN_DEPS_PREFIX/ccache}
# Paths inside the tree are hashed relative to it, so every clone and worktree shares one cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$source_dir}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

# Runs a command holding the build tree's lock. Two builds in one tree at once (tools/run in one
# terminal and tools/test-windows or tools/lossy-join in another) run the same compiles side by side,
# and one's Ninja deletes a dependency file that the other's compiler cache is about to read
# ("ccache: error: failed to stat ....o.d"): the later one waits for the earlier one to end.
# The command runs without the lock's descriptor: a process it leaves behind (the wine session a
# Windows build's sample data writer starts) would otherwise hold the lock after the build ends.
with_build_lock() { # build_dir command...
    local dir=$1
    shift
    mkdir -p "$dir"
    (
        exec 9>"$dir/.build-lock"
        if ! flock -n 9; then
            echo "tools/${0##*/}: waiting for the other build in $dir to end" >&2
            flock 9
        fi
        "$@" 9>&-
    )
}

configure_and_build() { # preset build_dir [targets...]
    local preset=$1 build_dir=$2
    shift 2
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        cmake --preset "$preset" -S "$source_dir" >/dev/null
    fi
    local jobs
    jobs=$(nproc)
    if [ "$#" -gt 0 ]; then
        cmake --build "$build_dir" -j "$jobs" --target "$@"
    else
        cmake --build "$build_dir" -j "$jobs"
    fi
}

build_preset() { # preset [targets...]
    local preset=$1
    shift
    "$tools_dir/bootstrap"
    with_build_lock "$source_dir/build/$preset" configure_and_build "$preset" "$source_dir/build/$preset" "$@"
}

# Runs a command with a display: the present one, or a private Xvfb server.
with_display() {
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        "$@"
    else
        # -noreset: the server would otherwise reset whenever its last client left, and a test
        # connecting in that moment finds no display.
        xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$@"
    fi
}
