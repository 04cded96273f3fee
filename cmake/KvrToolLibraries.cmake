# The libraries of the command-line tools, as targets the tools link: kvr_cli11 (argument
# parsing), kvr_png (PNG input and kvrhost's pictures, with KVR_HAVE_PNG defined where libpng is
# at hand, and KVR_HAVE_STB where the stb codecs stand in for libpng, libjpeg and libdeflate),
# kvr_deflate (the compressors of kvr's PNG output, with KVR_HAVE_LIBDEFLATE where libdeflate is
# and KVR_HAVE_ISAL where ISA-L's igzip is),
# kvr_jpeg (JPEG input, with KVR_HAVE_JPEG where libjpeg is) and kvr_tiff (TIFF output, with
# KVR_HAVE_TIFF where libtiff is).

if(CMAKE_CROSSCOMPILING)
    # CLI11 is headers only: a cross build takes the build machine's copy, searched after the
    # target's own system headers so that it brings none of the build machine's along.
    find_path(KVR_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    add_library(kvr_cli11 INTERFACE)
    target_compile_options(kvr_cli11 INTERFACE -idirafter ${KVR_CLI11_INCLUDE_DIR})
    find_package(PNG)
    find_package(JPEG)
    # Without the target's libpng and libjpeg, PNG and JPEG come from the header-only stb codecs
    # (plain C headers of the build machine) over the target's own zlib, linked in statically.
    if(NOT PNG_FOUND OR NOT JPEG_FOUND)
        find_path(KVR_STB_INCLUDE_DIR stb/stb_image.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
        find_library(KVR_ZLIB_STATIC NAMES libz.a)
    endif()
else()
    find_package(CLI11 REQUIRED)
    add_library(kvr_cli11 INTERFACE)
    target_link_libraries(kvr_cli11 INTERFACE CLI11::CLI11)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    set(kvr_libdeflate_required REQUIRED)
endif()
# libdeflate installs no CMake package of its own.
find_path(KVR_LIBDEFLATE_INCLUDE_DIR libdeflate.h ${kvr_libdeflate_required})
find_library(KVR_LIBDEFLATE_LIBRARY deflate ${kvr_libdeflate_required})
# Nor does ISA-L, which builds only for some processors: without it the fastest PNG level falls
# to libdeflate's.
find_path(KVR_ISAL_INCLUDE_DIR isa-l/igzip_lib.h)
find_library(KVR_ISAL_LIBRARY isal)
find_package(TIFF)

# Those libraries, and the codec libraries libtiff and libpng bring along, take a good part of a
# decode's start-up, and a decode to BMP needs none of them: where the name the system loads one
# by (the soname its file records) can be had, the library is opened when first used
# (tools/system_library.h), and the tools link its headers alone.
if(NOT WIN32)
    kvr_library(kvr_system_library SOURCES system_library.cpp LIBS ${CMAKE_DL_LIBS})
endif()

# kvr_link_on_demand(TARGET NAME FILE LINKED INCLUDE_DIRS...): TARGET gets KVR_<NAME>_OPENED=1,
# KVR_<NAME>_SONAME and the library's headers where FILE is a shared library that records its
# soname, and KVR_<NAME>_OPENED=0 and links LINKED elsewhere (Windows, static libraries, no
# objdump).
function(kvr_link_on_demand target name file linked)
    get_filename_component(real_file "${file}" REALPATH)
    set(dump "")
    if(NOT WIN32 AND CMAKE_OBJDUMP)
        execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${real_file}
            OUTPUT_VARIABLE dump ERROR_QUIET RESULT_VARIABLE dump_failed)
    endif()
    if(NOT dump_failed AND dump MATCHES "\n *SONAME +([^ \r\n]+)")
        target_include_directories(${target} SYSTEM INTERFACE ${ARGN})
        target_link_libraries(${target} INTERFACE kvr_system_library)
        target_compile_definitions(${target} INTERFACE
            KVR_${name}_OPENED=1 KVR_${name}_SONAME="${CMAKE_MATCH_1}")
    else()
        target_compile_definitions(${target} INTERFACE KVR_${name}_OPENED=0)
        target_link_libraries(${target} INTERFACE ${linked})
    endif()
endfunction()

add_library(kvr_png INTERFACE)
if(PNG_FOUND)
    kvr_link_on_demand(kvr_png PNG "${PNG_LIBRARY_RELEASE}" PNG::PNG ${PNG_INCLUDE_DIRS})
    target_compile_definitions(kvr_png INTERFACE KVR_HAVE_PNG=1)
endif()
if(KVR_STB_INCLUDE_DIR AND KVR_ZLIB_STATIC)
    target_compile_options(kvr_png INTERFACE -idirafter ${KVR_STB_INCLUDE_DIR})
    target_link_libraries(kvr_png INTERFACE ${KVR_ZLIB_STATIC})
    target_compile_definitions(kvr_png INTERFACE KVR_HAVE_STB=1)
endif()

add_library(kvr_deflate INTERFACE)
if(KVR_LIBDEFLATE_INCLUDE_DIR AND KVR_LIBDEFLATE_LIBRARY)
    target_include_directories(kvr_deflate SYSTEM INTERFACE ${KVR_LIBDEFLATE_INCLUDE_DIR})
    kvr_link_on_demand(kvr_deflate LIBDEFLATE "${KVR_LIBDEFLATE_LIBRARY}" ${KVR_LIBDEFLATE_LIBRARY})
    target_compile_definitions(kvr_deflate INTERFACE KVR_HAVE_LIBDEFLATE=1)
    if(KVR_ISAL_INCLUDE_DIR AND KVR_ISAL_LIBRARY)
        target_include_directories(kvr_deflate SYSTEM INTERFACE ${KVR_ISAL_INCLUDE_DIR})
        kvr_link_on_demand(kvr_deflate ISAL "${KVR_ISAL_LIBRARY}" ${KVR_ISAL_LIBRARY})
        target_compile_definitions(kvr_deflate INTERFACE KVR_HAVE_ISAL=1)
    endif()
endif()

add_library(kvr_jpeg INTERFACE)
if(JPEG_FOUND)
    kvr_link_on_demand(kvr_jpeg JPEG "${JPEG_LIBRARY_RELEASE}" JPEG::JPEG ${JPEG_INCLUDE_DIRS})
    target_compile_definitions(kvr_jpeg INTERFACE KVR_HAVE_JPEG=1)
endif()

add_library(kvr_tiff INTERFACE)
if(TIFF_FOUND)
    kvr_link_on_demand(kvr_tiff TIFF "${TIFF_LIBRARY_RELEASE}" TIFF::TIFF ${TIFF_INCLUDE_DIRS})
    target_compile_definitions(kvr_tiff INTERFACE KVR_HAVE_TIFF=1)
endif()
