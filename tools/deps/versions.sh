# Versions of the dependencies built from Debian source packages, and where they are cached.
# The cache lives outside the work tree so clean clones and CI on the same machine reuse it.
VARN_SDL3_VERSION=3.2.10
VARN_SDL3_DEB=3.2.10+ds-1
VARN_MIXER_VERSION=3.2.4
VARN_MIXER_DEB=3.2.4+ds-1
VARN_MESHOPT_DEB=0.22+dfsg-1
export VARN_DEPS_PREFIX=${VARN_DEPS_PREFIX:-/var/cache/varn-deps}
