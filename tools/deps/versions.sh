# Versions of the dependencies built from Debian source packages, and where they are cached.
# The cache lives outside the work tree so clean clones and CI on the same machine reuse it.
VARN_SDL3_VERSION=3.2.10
VARN_SDL3_DEB=3.2.10+ds-1
VARN_MIXER_VERSION=3.2.4
VARN_MIXER_DEB=3.2.4+ds-1
VARN_MESHOPT_DEB=0.22+dfsg-1
export VARN_DEPS_PREFIX=${VARN_DEPS_PREFIX:-/var/cache/varn-deps}
# The Windows build's dependencies, cross-compiled with MinGW-w64 into $VARN_DEPS_PREFIX/windows
# from these source packages (tools/deps/windows.sh).
VARN_WIN_WEBP_DEB=1.5.0-0.1
VARN_WIN_ENET_DEB=1.3.18+ds-1
VARN_WIN_OGG_DEB=1.3.5-3
VARN_WIN_VORBIS_DEB=1.3.7-3
VARN_WIN_PNG_DEB=1.6.48-1+deb13u5
VARN_WIN_GTEST_DEB=1.16.0-1
