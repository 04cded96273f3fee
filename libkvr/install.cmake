# What `cmake --install` puts under the prefix for programs that use libkvr: the shared library
# and its soname links, its header, a pkg-config file and a CMake package (kvr::kvr).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(kvr_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kvr)

set_target_properties(libkvr PROPERTIES EXPORT_NAME kvr)
install(TARGETS libkvr EXPORT kvrTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kvr/kvr.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kvr)

# The CMake package finds its files relative to itself, so it works under any prefix.
install(EXPORT kvrTargets NAMESPACE kvr:: DESTINATION ${kvr_package_dir})
configure_package_config_file(kvrConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/kvrConfig.cmake
    INSTALL_DESTINATION ${kvr_package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kvrConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kvrConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/kvrConfigVersion.cmake DESTINATION ${kvr_package_dir})

# pkg-config wants absolute paths, and the prefix is only known once `cmake --install
# --prefix` runs: the file is made then, from the prefix of that run.
foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(kvr_pc_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(kvr_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
install(CODE "
    set(KVR_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(KVR_PC_LIBDIR [[${kvr_pc_LIBDIR}]])
    set(KVR_PC_INCLUDEDIR [[${kvr_pc_INCLUDEDIR}]])
    set(KVR_PC_VERSION ${PROJECT_VERSION})
    configure_file([[${CMAKE_CURRENT_SOURCE_DIR}/kvr.pc.in]] [[${CMAKE_CURRENT_BINARY_DIR}/kvr.pc]]
        @ONLY)")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kvr.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(KVR_BUILD_TESTS)
    if(KVR_SANITIZE)
        string(JOIN " " kvr_example_flags ${kvr_sanitizers})
    endif()
    add_test(NAME libkvr_install COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh
        ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} $<TARGET_FILE:kvr> "${kvr_example_flags}")
    set_tests_properties(libkvr_install PROPERTIES
        ENVIRONMENT "KVR_DISPLAY_BPP=" RESOURCE_LOCK kvr_install_tree)
endif()
