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

add_library(kvr_png INTERFACE)
if(PNG_FOUND)
    target_link_libraries(kvr_png INTERFACE PNG::PNG)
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
    target_link_libraries(kvr_deflate INTERFACE ${KVR_LIBDEFLATE_LIBRARY})
    target_compile_definitions(kvr_deflate INTERFACE KVR_HAVE_LIBDEFLATE=1)
    if(KVR_ISAL_INCLUDE_DIR AND KVR_ISAL_LIBRARY)
        target_include_directories(kvr_deflate SYSTEM INTERFACE ${KVR_ISAL_INCLUDE_DIR})
        target_link_libraries(kvr_deflate INTERFACE ${KVR_ISAL_LIBRARY})
        target_compile_definitions(kvr_deflate INTERFACE KVR_HAVE_ISAL=1)
    endif()
endif()

add_library(kvr_jpeg INTERFACE)
if(JPEG_FOUND)
    target_link_libraries(kvr_jpeg INTERFACE JPEG::JPEG)
    target_compile_definitions(kvr_jpeg INTERFACE KVR_HAVE_JPEG=1)
endif()

# libtiff and the codec libraries it brings along take a good part of a decode's start-up, and
# only TIFF output needs them: where the name the system loads it by (its soname, the file's
# name up to the first number after .so) can be had, it is opened when a TIFF is written.
add_library(kvr_tiff INTERFACE)
if(TIFF_FOUND)
    target_compile_definitions(kvr_tiff INTERFACE KVR_HAVE_TIFF=1)
    get_filename_component(kvr_tiff_file "${TIFF_LIBRARY_RELEASE}" REALPATH)
    get_filename_component(kvr_tiff_file "${kvr_tiff_file}" NAME)
    if(NOT WIN32 AND kvr_tiff_file MATCHES "^(lib[^/]*\\.so\\.[0-9]+)")
        target_include_directories(kvr_tiff SYSTEM INTERFACE ${TIFF_INCLUDE_DIRS})
        target_link_libraries(kvr_tiff INTERFACE ${CMAKE_DL_LIBS})
        target_compile_definitions(kvr_tiff INTERFACE KVR_TIFF_SONAME="${CMAKE_MATCH_1}")
    else()
        target_link_libraries(kvr_tiff INTERFACE TIFF::TIFF)
    endif()
endif()
