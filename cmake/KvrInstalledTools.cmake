# What the desktop's loaders and the Python package need beside libkvr: the kvr tool itself
# (the platform library linked in), and the project's platform library that the encoder of the
# Python package is built on, in a folder of its own under the library folder so that it does not
# stand beside libkvr. kvr_install_rpath(TARGET DESTINATION) lets a target installed in
# DESTINATION find both libraries relative to itself, under any prefix.
include_guard(GLOBAL)
include(GNUInstallDirs)

# Functions outlive this file's single inclusion; variables stay in the folder that included it.
install(TARGETS kvr_platform_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kvr)
install(TARGETS kvr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

function(kvr_install_rpath target destination)
    file(RELATIVE_PATH to_lib /${destination} /${CMAKE_INSTALL_LIBDIR})
    file(RELATIVE_PATH to_private /${destination} /${CMAKE_INSTALL_LIBDIR}/kvr)
    set_target_properties(${target} PROPERTIES
        INSTALL_RPATH "$ORIGIN/${to_lib};$ORIGIN/${to_private}")
endfunction()
