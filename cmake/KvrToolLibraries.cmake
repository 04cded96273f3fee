# The libraries of the command-line tools, as targets the tools link: kvr_cli11 (argument
# parsing), kvr_png (PNG output and input, with KVR_HAVE_PNG defined where libpng is at hand)
# and kvr_jpeg (JPEG input, with KVR_HAVE_JPEG where libjpeg is).

if(CMAKE_CROSSCOMPILING)
    # CLI11 is headers only: a cross build takes the build machine's copy, searched after the
    # target's own system headers so that it brings none of the build machine's along.
    find_path(KVR_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    add_library(kvr_cli11 INTERFACE)
    target_compile_options(kvr_cli11 INTERFACE -idirafter ${KVR_CLI11_INCLUDE_DIR})
    find_package(PNG)
    find_package(JPEG)
else()
    find_package(CLI11 REQUIRED)
    add_library(kvr_cli11 INTERFACE)
    target_link_libraries(kvr_cli11 INTERFACE CLI11::CLI11)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
endif()

add_library(kvr_png INTERFACE)
if(PNG_FOUND)
    target_link_libraries(kvr_png INTERFACE PNG::PNG)
    target_compile_definitions(kvr_png INTERFACE KVR_HAVE_PNG=1)
endif()

add_library(kvr_jpeg INTERFACE)
if(JPEG_FOUND)
    target_link_libraries(kvr_jpeg INTERFACE JPEG::JPEG)
    target_compile_definitions(kvr_jpeg INTERFACE KVR_HAVE_JPEG=1)
endif()
