# Cross-compiles the Windows build's dependencies with MinGW-w64 from Debian's source packages into
# $VARN_DEPS_PREFIX/windows, each once (a stamp per package and version). Sourced by tools/bootstrap
# --windows, which supplies fetch_source, log, launcher and jobs.

win_root="$VARN_DEPS_PREFIX/windows"
win_toolchain="$here/../cmake/mingw-w64-x86_64.cmake"
mkdir -p "$win_root"
export PKG_CONFIG_LIBDIR="$win_root/lib/pkgconfig"

# win_cmake_package stamp package deb-version cmake-arguments...: configures, builds and installs
# one CMake project for Windows, static unless told otherwise.
win_cmake_package() {
    local stamp=$1 pkg=$2 ver=$3
    shift 3
    [ -f "$win_root/.$stamp" ] && return 0
    log "building $pkg $ver for Windows"
    local src
    src=$(fetch_source "$pkg" "$ver")
    win_prepare "$pkg" "$src"
    rm -rf "$src/build-windows"
    cmake -S "$src" -B "$src/build-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" -DVARN_DEPS_ROOT="$win_root" \
        -DCMAKE_INSTALL_PREFIX="$win_root" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_PREFIX_PATH="$win_root" \
        -DBUILD_SHARED_LIBS=OFF "${launcher[@]}" "$@" >"$src/build-windows.log" 2>&1 ||
        { tail -n 30 "$src/build-windows.log" >&2; exit 1; }
    cmake --build "$src/build-windows" -j "$jobs" >>"$src/build-windows.log" 2>&1 ||
        { tail -n 30 "$src/build-windows.log" >&2; exit 1; }
    cmake --install "$src/build-windows" >>"$src/build-windows.log" 2>&1 ||
        { tail -n 30 "$src/build-windows.log" >&2; exit 1; }
    win_finish "$pkg" "$src"
    touch "$win_root/.$stamp"
}

# What a package needs before its build, beyond its own flags.
win_prepare() { # package source-directory
    case $1 in
    libsdl3-mixer)
        sed -i 's/set(SDL_REQUIRED_VERSION 3\.4\.0)/set(SDL_REQUIRED_VERSION 3.2.0)/' "$2/CMakeLists.txt" ;;
    esac
}

# What a package's install leaves out.
win_finish() { # package source-directory
    case $1 in
    libwebp)
        # The archive needs its colour converter, which the .pc names only for static linking.
        sed -i 's/^Libs: \(.*-lwebp\)\b/Libs: \1 -lsharpyuv/' "$win_root/lib/pkgconfig/libwebp.pc" ;;
    enet)
        # Its CMake project builds the archive and installs nothing.
        mkdir -p "$win_root/include/enet" "$win_root/lib/pkgconfig"
        cp "$2"/include/enet/*.h "$win_root/include/enet/"
        cp "$2/build-windows/libenet.a" "$win_root/lib/"
        cat >"$win_root/lib/pkgconfig/libenet.pc" <<PC
prefix=$win_root
Name: libenet
Description: Reliable UDP networking
Version: ${VARN_WIN_ENET_DEB%%+*}
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lenet -lws2_32 -lwinmm
PC
        ;;
    meshoptimizer)
        cp "$2/extern/cgltf.h" "$win_root/include/cgltf.h" ;;
    esac
}

win_cmake_package "sdl3-$VARN_SDL3_VERSION" libsdl3 "$VARN_SDL3_DEB" \
    -DBUILD_SHARED_LIBS=ON -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF \
    -DSDL_EXAMPLES=OFF -DSDL_INSTALL_DOCS=OFF -DSDL_RENDER_D3D=OFF -DSDL_RENDER_D3D11=OFF \
    -DSDL_RENDER_D3D12=OFF -DSDL_RENDER_GPU=OFF
win_cmake_package "ogg-$VARN_WIN_OGG_DEB" libogg "$VARN_WIN_OGG_DEB" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
win_cmake_package "vorbis-$VARN_WIN_VORBIS_DEB" libvorbis "$VARN_WIN_VORBIS_DEB" -DBUILD_TESTING=OFF
win_cmake_package "sdl3-mixer-$VARN_MIXER_VERSION" libsdl3-mixer "$VARN_MIXER_DEB" \
    -DCMAKE_C_FLAGS="-include $here/deps/sdl_compat.h" \
    -DSDLMIXER_VENDORED=OFF -DSDLMIXER_TESTS=OFF -DSDLMIXER_EXAMPLES=OFF -DSDLMIXER_DEPS_SHARED=OFF \
    -DSDLMIXER_WAVE=ON -DSDLMIXER_VORBIS_VORBISFILE=ON -DSDLMIXER_VORBIS_STB=OFF \
    -DSDLMIXER_VORBIS_TREMOR=OFF -DSDLMIXER_AIFF=OFF -DSDLMIXER_VOC=OFF -DSDLMIXER_AU=OFF \
    -DSDLMIXER_FLAC=OFF -DSDLMIXER_GME=OFF -DSDLMIXER_MOD=OFF -DSDLMIXER_MP3=OFF \
    -DSDLMIXER_MIDI=OFF -DSDLMIXER_OPUS=OFF -DSDLMIXER_WAVPACK=OFF
win_cmake_package "webp-$VARN_WIN_WEBP_DEB" libwebp "$VARN_WIN_WEBP_DEB" \
    -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF \
    -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
    -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=ON
win_cmake_package "enet-$VARN_WIN_ENET_DEB" enet "$VARN_WIN_ENET_DEB"
win_cmake_package "meshoptimizer-$VARN_MESHOPT_DEB" meshoptimizer "$VARN_MESHOPT_DEB"
win_cmake_package "png-$VARN_WIN_PNG_DEB" libpng1.6 "$VARN_WIN_PNG_DEB" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_TOOLS=OFF -DPNG_EXECUTABLES=OFF
win_cmake_package "gtest-$VARN_WIN_GTEST_DEB" googletest "$VARN_WIN_GTEST_DEB" -DINSTALL_GTEST=ON
