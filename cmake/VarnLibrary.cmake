# Common warnings and include root for every target of ours.
add_library(varn_options INTERFACE)
target_include_directories(varn_options INTERFACE "${PROJECT_SOURCE_DIR}")
target_compile_options(varn_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# varn_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# Builds every .cpp of the calling directory (main.cpp excepted) into the static library varn_<name>.
function(varn_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    add_library(varn_${name} STATIC ${sources})
    target_link_libraries(varn_${name} PUBLIC varn_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()
