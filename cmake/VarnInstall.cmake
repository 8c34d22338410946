# The installed copy and the packages made from it.
#
# Linux: bin/varn and share/varn/{assets,shaders}, where the program looks when no "assets" lies
# beside it; SDL3, when it comes from the bootstrap's prefix and not from the system, goes privately
# into lib/varn, found through the program's run path. A desktop entry and an icon go with it.
# `cpack -G DEB` in the build directory makes the Debian package.
#
# Windows: one folder, varn-VERSION, laid out as the build tree is, so it runs from wherever it is
# unpacked: varn.exe and the DLLs it loads in it, assets/ and shaders/ beside them, with a README
# and the notices. `cpack -G ZIP`.
if(WIN32)
    # One folder, varn-VERSION, holds it all: the zip unpacks into it.
    set(varn_bin_dir varn-${PROJECT_VERSION})
    set(varn_data_dir varn-${PROJECT_VERSION})
else()
    set(varn_bin_dir bin)
    set(varn_data_dir share/varn)
endif()

install(TARGETS varn RUNTIME DESTINATION ${varn_bin_dir})
install(DIRECTORY "${VARN_SHADER_DIR}/" DESTINATION ${varn_data_dir}/shaders)
# A copy of the game's own data a developer put among the resources never ships; nor does a
# half-written sample kit.
install(DIRECTORY "${VARN_ASSETS_DIR}/" DESTINATION ${varn_data_dir}/assets
    PATTERN "original-data" EXCLUDE
    PATTERN "sample-data.new" EXCLUDE)

# The notices of the libraries each package carries (packaging/notices): the Debian package's
# copyright file, in Debian's machine-readable form; the zip's NOTICES.txt, the same followed by
# what only the zip carries, and the toolchain's own copyright files it points to.
set(varn_notices "${PROJECT_SOURCE_DIR}/packaging/notices")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${varn_notices}/common.dep5" "${varn_notices}/windows.dep5")
if(WIN32)
    file(READ "${varn_notices}/common.dep5" varn_common_notices)
    file(READ "${varn_notices}/windows.dep5" varn_windows_notices)
    file(WRITE "${CMAKE_BINARY_DIR}/NOTICES.txt" "${varn_common_notices}\n${varn_windows_notices}")
    install(FILES "${CMAKE_BINARY_DIR}/NOTICES.txt" "${PROJECT_SOURCE_DIR}/packaging/windows/README.txt"
        DESTINATION ${varn_data_dir})
    foreach(pair IN ITEMS "mingw-w64.txt=/usr/share/doc/mingw-w64-common/copyright"
                          "gcc.txt=/usr/share/doc/gcc-mingw-w64-base/copyright"
                          "GPL-3.txt=/usr/share/common-licenses/GPL-3")
        string(REPLACE "=" ";" pair "${pair}")
        list(GET pair 0 name)
        list(GET pair 1 source)
        if(NOT EXISTS "${source}")
            message(FATAL_ERROR "The zip's notices need ${source} (the MinGW-w64 cross compiler's packages)")
        endif()
        install(FILES "${source}" DESTINATION ${varn_data_dir}/notices RENAME ${name})
    endforeach()
else()
    # What Debian asks of a package's documentation: the copyright file, a changelog compressed
    # the same way on every build, and the overrides of the checks it fails on purpose.
    install(FILES "${varn_notices}/common.dep5" DESTINATION share/doc/varn RENAME copyright)
    configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/changelog.in" "${CMAKE_BINARY_DIR}/changelog" @ONLY)
    execute_process(COMMAND gzip -9n -c "${CMAKE_BINARY_DIR}/changelog"
        OUTPUT_FILE "${CMAKE_BINARY_DIR}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
    install(FILES "${CMAKE_BINARY_DIR}/changelog.gz" DESTINATION share/doc/varn)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/varn.lintian-overrides"
        DESTINATION share/lintian/overrides RENAME varn)
endif()

if(WIN32)
    # The DLLs varn.exe loads, found where the cross build found them; the system's own stay out.
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libstdc++-6.dll
        OUTPUT_VARIABLE varn_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libwinpthread-1.dll
        OUTPUT_VARIABLE varn_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(varn_libstdcxx_dir "${varn_libstdcxx}" DIRECTORY)
    get_filename_component(varn_winpthread_dir "${varn_winpthread}" DIRECTORY)
    set(varn_dll_dirs "${VARN_DEPS_ROOT}/bin" "${VARN_DEPS_ROOT}/lib" "${varn_libstdcxx_dir}" "${varn_winpthread_dir}")
    foreach(root IN LISTS CMAKE_FIND_ROOT_PATH CMAKE_PREFIX_PATH)
        list(APPEND varn_dll_dirs "${root}/bin")
    endforeach()
    foreach(dll_target IN ITEMS SDL3::SDL3-shared SDL3_mixer::SDL3_mixer-shared)
        if(TARGET ${dll_target})
            list(APPEND varn_dll_dirs "$<TARGET_FILE_DIR:${dll_target}>")
        endif()
    endforeach()
    install(CODE "
        set(varn_dll_dirs \"${varn_dll_dirs}\")
        set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
        set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
        set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${CMAKE_OBJDUMP}\")
        file(GET_RUNTIME_DEPENDENCIES
            EXECUTABLES \"$<TARGET_FILE:varn>\"
            RESOLVED_DEPENDENCIES_VAR varn_dlls
            UNRESOLVED_DEPENDENCIES_VAR varn_system_dlls
            DIRECTORIES \${varn_dll_dirs}
            PRE_EXCLUDE_REGEXES \"^api-ms-\" \"^ext-ms-\"
            POST_EXCLUDE_REGEXES \"[Ss]ystem32/\")
        file(INSTALL \${varn_dlls} DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${varn_bin_dir}\" FOLLOW_SYMLINK_CHAIN)
        if(CMAKE_INSTALL_DO_STRIP)
            foreach(dll IN LISTS varn_dlls)
                get_filename_component(name \"\${dll}\" NAME)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                    \"\${CMAKE_INSTALL_PREFIX}/${varn_bin_dir}/\${name}\")
            endforeach()
        endif()
        # The Windows platform's names come lower-cased, which a case-sensitive build machine does
        # not find (SDL3.dll): those are looked up again by name in any case. What is left must be
        # Windows' own; a library of the build's (lib*.dll, SDL3.dll) left out would make a zip
        # that cannot start.
        foreach(dll IN LISTS varn_system_dlls)
            string(TOLOWER \"\${dll}\" name)
            if(NOT name MATCHES \"^(lib|sdl)\")
                continue()
            endif()
            set(found \"\")
            foreach(dir IN LISTS varn_dll_dirs)
                file(GLOB candidates \"\${dir}/*\")
                foreach(candidate IN LISTS candidates)
                    get_filename_component(candidate_name \"\${candidate}\" NAME)
                    string(TOLOWER \"\${candidate_name}\" candidate_lower)
                    if(candidate_lower STREQUAL name AND NOT found)
                        set(found \"\${candidate}\")
                    endif()
                endforeach()
            endforeach()
            if(NOT found)
                message(FATAL_ERROR \"varn.exe needs \${dll}, which is in none of: \${varn_dll_dirs}\")
            endif()
            file(INSTALL \"\${found}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${varn_bin_dir}\" FOLLOW_SYMLINK_CHAIN)
        endforeach()")
else()
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/varn.desktop" DESTINATION share/applications)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/varn.svg" DESTINATION share/icons/hicolor/scalable/apps)
    # Debian's games live in /usr/games: the program stays in bin, beside share/varn, and is named there.
    install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/games\")
        file(CREATE_LINK ../bin/varn \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/games/varn\" SYMBOLIC)")
    get_target_property(varn_sdl_location SDL3::SDL3-shared LOCATION)
    cmake_path(IS_PREFIX VARN_DEPS_ROOT "${varn_sdl_location}" NORMALIZE varn_private_sdl)
    if(varn_private_sdl)
        # Debian 12 has no SDL3 package: the package carries the one the bootstrap built.
        install(IMPORTED_RUNTIME_ARTIFACTS SDL3::SDL3-shared LIBRARY DESTINATION lib/varn)
        # The package's strip does not reach an imported library.
        install(CODE "
            if(CMAKE_INSTALL_DO_STRIP)
                file(GLOB varn_sdl \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/varn/libSDL3.so.*.*\")
                foreach(library IN LISTS varn_sdl)
                    if(NOT IS_SYMLINK \"\${library}\")
                        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${library}\")
                    endif()
                endforeach()
            endif()")
        set_target_properties(varn PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/varn")
    endif()
endif()

set(CPACK_PACKAGE_NAME varn)
set(CPACK_PACKAGE_VENDOR "VARN")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Touring-car racing on the 1997 game's data files")
set(CPACK_PACKAGE_DESCRIPTION "VARN runs the 1997 touring-car racing game on a modern system. The game's \
own data files (version 1.1a) are not included; without them it starts on a small sample kit.")
# The release build carries debug information; the packages do not.
set(CPACK_STRIP_FILES ON)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "varn-${PROJECT_VERSION}-windows-x86_64")
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VARN developers <varn@varn.example>")
    set(CPACK_DEBIAN_PACKAGE_SECTION games)
    # The libraries the program and its private SDL3 link, computed from the files.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # What SDL3 opens at run time: the renderer needs a Vulkan loader and driver, the window X11
    # (or Wayland, recommended with the rest: sound servers, input devices, window decorations).
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libvulkan1, mesa-vulkan-drivers | vulkan-icd, libx11-6, libxext6")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpulse0 | libasound2, libxcursor1, libxi6, libxrandr2, libxfixes3, \
libxss1, libxkbcommon0, libwayland-client0, libwayland-cursor0, libwayland-egl1, libdecor-0-0, libudev1, libdbus-1-3")
    if(varn_private_sdl)
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/varn-${PROJECT_VERSION}-Linux/usr/lib/varn")
    endif()
endif()
include(CPack)
