# varn_batch_sources(<target> <size>): compiles the .cpp files of <target> a few at a time, in
# batches of at most <size> files, each one generated source that includes them. Most of a test
# file's compile is parsing the same headers; a batch parses them once. CMake's own UNITY_BUILD
# includes absolute paths, which would differ in every clone and miss the compiler cache: these
# batches include the files by their path from the source root, which is on every target's include
# path. The files of a batch share one translation unit, so their file-local names must differ.
# A size below 2 leaves the target as it is.
function(varn_batch_sources target size)
    if(size LESS 2)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_source_dir ${target} SOURCE_DIR)
    set(files "")
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${target_source_dir}/${source}")
        endif()
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
        if(relative MATCHES "^\\.\\./")
            # Generated or outside the tree: no path from the source root to include it by.
            continue()
        endif()
        # A platform's file keeps its own compile: the system headers it includes define macros.
        if(source MATCHES "_(posix|windows)(_[a-z]+)*\\.cpp$")
            continue()
        endif()
        # A file with options of its own keeps its own compile.
        get_source_file_property(definitions "${source}" TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
        get_source_file_property(options "${source}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
        if(definitions OR options)
            continue()
        endif()
        list(APPEND files "${source}")
    endforeach()
    list(LENGTH files count)
    if(count LESS 2)
        return()
    endif()
    list(SORT files)
    # As many batches as the size needs, filled evenly, neighbours in the tree sharing a batch.
    math(EXPR batches "(${count} + ${size} - 1) / ${size}")
    set(batch 0)
    set(index 0)
    set(content "")
    foreach(source IN LISTS files)
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
        string(APPEND content "#include \"${relative}\"\n")
        math(EXPR index "${index} + 1")
        math(EXPR batch_end "(${batch} + 1) * ${count} / ${batches}")
        if(index EQUAL batch_end)
            set(output "${CMAKE_BINARY_DIR}/batches/${target}_${batch}.cpp")
            # Written only when it changes, so a reconfigure rebuilds nothing.
            file(CONFIGURE OUTPUT "${output}" CONTENT "${content}")
            target_sources(${target} PRIVATE "${output}")
            # GCC takes an included file for a header and warns of its classes that hold a file-local
            # type, which in the file's own compile it would not.
            set_source_files_properties("${output}" TARGET_DIRECTORY ${target} PROPERTIES
                COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
            math(EXPR batch "${batch} + 1")
            set(content "")
        endif()
    endforeach()
    set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()
