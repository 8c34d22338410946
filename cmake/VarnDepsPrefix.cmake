# VARN_DEPS_PREFIX_DIR: where tools/bootstrap caches the dependencies it builds ($VARN_DEPS_PREFIX,
# else /var/cache/varn-deps); the Linux build's are in root/, the Windows build's in windows/.
if(DEFINED ENV{VARN_DEPS_PREFIX} AND NOT "$ENV{VARN_DEPS_PREFIX}" STREQUAL "")
    set(VARN_DEPS_PREFIX_DIR "$ENV{VARN_DEPS_PREFIX}")
else()
    set(VARN_DEPS_PREFIX_DIR "/var/cache/varn-deps")
endif()
