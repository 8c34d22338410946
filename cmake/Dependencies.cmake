# Dependencies the normal way; SDL3, SDL3_mixer and cgltf may come from the bootstrap's cached prefix.
# A cross build names its own prefix (cmake/mingw-w64-x86_64.cmake).
if(NOT VARN_DEPS_ROOT)
    include("${CMAKE_CURRENT_LIST_DIR}/VarnDepsPrefix.cmake")
    set(VARN_DEPS_ROOT "${VARN_DEPS_PREFIX_DIR}/root")
endif()
list(APPEND CMAKE_PREFIX_PATH "${VARN_DEPS_ROOT}")

find_package(SDL3 3.2 CONFIG REQUIRED COMPONENTS SDL3-shared)
find_package(meshoptimizer CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Archives are linked where the system has them. Every shared object the program loads is searched
# by each symbol lookup of the libraries SDL opens during start-up (the X client, the Vulkan
# driver and its compiler), which cost several milliseconds before the first frame.
set(varn_library_suffixes "${CMAKE_FIND_LIBRARY_SUFFIXES}")
set(CMAKE_FIND_LIBRARY_SUFFIXES .a ${CMAKE_FIND_LIBRARY_SUFFIXES})
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(WEBPMUX REQUIRED IMPORTED_TARGET libwebpmux)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
find_package(PNG REQUIRED)
# The mixer's archive names only the file decoder: the codec and the container come with it.
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile vorbis ogg)
if(NOT TARGET Vorbis::vorbisfile)
    add_library(Vorbis::vorbisfile INTERFACE IMPORTED)
    target_link_libraries(Vorbis::vorbisfile INTERFACE PkgConfig::VORBISFILE)
endif()
set(CMAKE_FIND_LIBRARY_SUFFIXES "${varn_library_suffixes}")
find_package(SDL3_mixer CONFIG REQUIRED)
add_library(varn_mixer INTERFACE)
if(TARGET SDL3_mixer::SDL3_mixer-static)
    if(WIN32)
        # The archive needs SDL after it, and Windows' linker looks only forward.
        set_property(TARGET SDL3_mixer::SDL3_mixer-static APPEND PROPERTY INTERFACE_LINK_LIBRARIES SDL3::SDL3)
    endif()
    target_link_libraries(varn_mixer INTERFACE SDL3_mixer::SDL3_mixer-static)
else()
    target_link_libraries(varn_mixer INTERFACE SDL3_mixer::SDL3_mixer)
endif()

find_path(CGLTF_INCLUDE_DIR cgltf.h HINTS "${VARN_DEPS_ROOT}/include" REQUIRED)
add_library(varn_cgltf INTERFACE)
target_include_directories(varn_cgltf SYSTEM INTERFACE "${CGLTF_INCLUDE_DIR}")

find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)

# The test-data writers use GoogleTest's assertions; they also build the sample data.
find_package(GTest CONFIG REQUIRED)
if(VARN_BUILD_BENCH)
    find_package(benchmark CONFIG REQUIRED)
endif()
