# Dependencies the normal way; SDL3, SDL3_mixer and cgltf may come from the bootstrap's cached prefix.
if(DEFINED ENV{VARN_DEPS_PREFIX} AND NOT "$ENV{VARN_DEPS_PREFIX}" STREQUAL "")
    set(VARN_DEPS_ROOT "$ENV{VARN_DEPS_PREFIX}/root")
else()
    set(VARN_DEPS_ROOT "/var/cache/varn-deps/root")
endif()
list(APPEND CMAKE_PREFIX_PATH "${VARN_DEPS_ROOT}")

find_package(SDL3 3.2 CONFIG REQUIRED COMPONENTS SDL3-shared)
find_package(SDL3_mixer CONFIG REQUIRED)
find_package(meshoptimizer CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(WEBPMUX REQUIRED IMPORTED_TARGET libwebpmux)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
find_package(PNG REQUIRED)
find_package(Threads REQUIRED)

find_path(CGLTF_INCLUDE_DIR cgltf.h HINTS "${VARN_DEPS_ROOT}/include" REQUIRED)
add_library(varn_cgltf INTERFACE)
target_include_directories(varn_cgltf SYSTEM INTERFACE "${CGLTF_INCLUDE_DIR}")

find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)

# The test-data writers use GoogleTest's assertions; they also build the sample data.
find_package(GTest CONFIG REQUIRED)
if(VARN_BUILD_BENCH)
    find_package(benchmark CONFIG REQUIRED)
endif()
