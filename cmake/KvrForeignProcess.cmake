# kvr_foreign_env: the environment, as NAME=VALUE items for `cmake -E env`, under which a
# program of the system's own (gdk-pixbuf's tools, Python) can load a module of this build.
# Built with sanitizers, the module needs their runtimes, which such a program does not bring
# along: they are preloaded, and leaks are not looked for, since they would be the program's.
# Empty without sanitizers. KVR_FOREIGN_OK is false where the runtimes cannot be found, and
# then such tests are left out.
set(kvr_foreign_env "")
set(KVR_FOREIGN_OK TRUE)
if(KVR_SANITIZE)
    set(kvr_runtimes "")
    set(kvr_runtime_names libasan.so libubsan.so)
    if(KVR_SANITIZE STREQUAL "thread")
        set(kvr_runtime_names libtsan.so)
    endif()
    foreach(runtime ${kvr_runtime_names})
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
            OUTPUT_VARIABLE kvr_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(IS_ABSOLUTE "${kvr_runtime}" AND EXISTS "${kvr_runtime}")
            list(APPEND kvr_runtimes ${kvr_runtime})
        else()
            set(KVR_FOREIGN_OK FALSE)
        endif()
    endforeach()
    string(JOIN ":" kvr_preload ${kvr_runtimes})
    set(kvr_foreign_env "LD_PRELOAD=${kvr_preload}" "ASAN_OPTIONS=detect_leaks=0")
endif()
