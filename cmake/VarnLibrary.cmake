# Common warnings and include root for every target of ours.
add_library(varn_options INTERFACE)
target_include_directories(varn_options INTERFACE "${PROJECT_SOURCE_DIR}")
target_compile_options(varn_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(WIN32)
    # The system header of the Windows files, for Windows 10 and later, without its min and max
    # macros.
    target_compile_definitions(varn_options INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
endif()

# varn_platform_sources(<list-variable>): where Linux and Windows differ, a concept has one file for
# each, <concept>_posix.cpp and <concept>_windows.cpp; this keeps the one of the platform built for.
function(varn_platform_sources list_var)
    set(files ${${list_var}})
    if(WIN32)
        list(FILTER files EXCLUDE REGEX "_posix(_[a-z]+)*\\.cpp$")
    else()
        list(FILTER files EXCLUDE REGEX "_windows(_[a-z]+)*\\.cpp$")
    endif()
    set(${list_var} ${files} PARENT_SCOPE)
endfunction()

# varn_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# Builds every .cpp of the calling directory (main.cpp excepted) into the static library varn_<name>.
function(varn_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    varn_platform_sources(sources)
    add_library(varn_${name} STATIC ${sources})
    target_link_libraries(varn_${name} PUBLIC varn_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()
