# Compiler settings shared by every target of the project, and helpers that keep the
# per-folder CMakeLists short.

add_library(kvr_options INTERFACE)
target_include_directories(kvr_options INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(kvr_warnings -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
        -Wcast-align -Wimplicit-fallthrough -Wmissing-declarations)
    if(KVR_WERROR)
        list(APPEND kvr_warnings -Werror)
    endif()
    # Resource scripts of the Windows build go to the resource compiler, which takes none of these.
    target_compile_options(kvr_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:${kvr_warnings}>)
    if(KVR_SANITIZE STREQUAL "thread")
        set(kvr_sanitizers -fsanitize=thread -fno-omit-frame-pointer)
    elseif(KVR_SANITIZE)
        set(kvr_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all
            -fno-omit-frame-pointer)
    endif()
    if(KVR_SANITIZE)
        target_compile_options(kvr_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:${kvr_sanitizers}>)
        target_link_options(kvr_options INTERFACE ${kvr_sanitizers})
    endif()
endif()

# Windows programs and the plug-in carry their compiler's runtime inside, so that they need no
# runtime libraries beside them.
if(WIN32)
    target_link_options(kvr_options INTERFACE -static-libgcc -static-libstdc++ -static)
endif()

# kvr_library(NAME [SHARED] SOURCES ... LIBS ...)
function(kvr_library name)
    cmake_parse_arguments(arg "SHARED" "" "SOURCES;LIBS" ${ARGN})
    if(arg_SHARED)
        add_library(${name} SHARED ${arg_SOURCES})
    else()
        add_library(${name} STATIC ${arg_SOURCES})
    endif()
    target_link_libraries(${name} PUBLIC kvr_options ${arg_LIBS})
endfunction()

# kvr_test(NAME SOURCES ... LIBS ...): one GoogleTest executable per folder, each test case
# registered with CTest on its own.
function(kvr_test name)
    if(NOT KVR_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE kvr_options ${arg_LIBS} GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "KVR_DISPLAY_BPP=")
endfunction()
