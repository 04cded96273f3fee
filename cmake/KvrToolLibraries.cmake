# The libraries of the command-line tools, as targets the tools link: kvr_cli11 (argument
# parsing) and kvr_png (PNG output, with KVR_HAVE_PNG defined where libpng is at hand).

if(CMAKE_CROSSCOMPILING)
    # CLI11 is headers only: a cross build takes the build machine's copy, searched after the
    # target's own system headers so that it brings none of the build machine's along.
    find_path(KVR_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    add_library(kvr_cli11 INTERFACE)
    target_compile_options(kvr_cli11 INTERFACE -idirafter ${KVR_CLI11_INCLUDE_DIR})
    find_package(PNG)
else()
    find_package(CLI11 REQUIRED)
    add_library(kvr_cli11 INTERFACE)
    target_link_libraries(kvr_cli11 INTERFACE CLI11::CLI11)
    find_package(PNG REQUIRED)
endif()

add_library(kvr_png INTERFACE)
if(PNG_FOUND)
    target_link_libraries(kvr_png INTERFACE PNG::PNG)
    target_compile_definitions(kvr_png INTERFACE KVR_HAVE_PNG=1)
endif()
