# The loader tried as the desktop uses it, headless: a loader cache and a MIME database of the
# build's own, made at build time, to which the tests point gdk-pixbuf.
kvr_test(pixbuf_levels_test SOURCES frame_drawing_test.cpp level_fit_test.cpp LIBS kvr_pixbuf_levels)

include(${PROJECT_SOURCE_DIR}/cmake/KvrForeignProcess.cmake)

pkg_get_variable(KVR_GDK_PIXBUF_QUERY_LOADERS gdk-pixbuf-2.0 gdk_pixbuf_query_loaders)
find_program(KVR_UPDATE_MIME_DATABASE update-mime-database)
find_program(KVR_PIXBUF_THUMBNAILER gdk-pixbuf-thumbnailer)
if(NOT KVR_UPDATE_MIME_DATABASE OR NOT KVR_PIXBUF_THUMBNAILER OR
   NOT EXISTS "${KVR_GDK_PIXBUF_QUERY_LOADERS}" OR NOT KVR_FOREIGN_OK)
    message(STATUS "gdk-pixbuf's tools, update-mime-database or the sanitizers' runtimes missing: "
        "the loader goes untested")
    return()
endif()

set(kvr_desktop_root ${CMAKE_CURRENT_BINARY_DIR}/desktop-root)
add_custom_command(OUTPUT ${kvr_desktop_root}/loaders.cache
    COMMAND ${CMAKE_COMMAND} -E env GDK_PIXBUF_MODULE_FILE=${kvr_desktop_root}/loaders.cache
        ${kvr_foreign_env} ${KVR_GDK_PIXBUF_QUERY_LOADERS} --update-cache $<TARGET_FILE:kvr_pixbuf_loader>
    DEPENDS kvr_pixbuf_loader
    VERBATIM)
add_custom_command(OUTPUT ${kvr_desktop_root}/share/mime/mime.cache
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/../kvr-mime.xml
        ${kvr_desktop_root}/share/mime/packages/kvr.xml
    COMMAND ${KVR_UPDATE_MIME_DATABASE} ${kvr_desktop_root}/share/mime
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/../kvr-mime.xml
    VERBATIM)
add_custom_target(kvr_desktop_root ALL
    DEPENDS ${kvr_desktop_root}/loaders.cache ${kvr_desktop_root}/share/mime/mime.cache)

add_executable(pixbuf_loader_test pixbuf_loader_test.cpp)
target_link_libraries(pixbuf_loader_test PRIVATE
    kvr_options kvr_testing PkgConfig::GDK_PIXBUF GTest::gtest)
target_compile_definitions(pixbuf_loader_test PRIVATE
    KVR_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples"
    KVR_TOOL="$<TARGET_FILE:kvr>"
    KVR_DESKTOP_ROOT="${kvr_desktop_root}"
    KVR_PIXBUF_THUMBNAILER="${KVR_PIXBUF_THUMBNAILER}"
    KVR_FOREIGN_PRELOAD="${kvr_preload}")
add_dependencies(pixbuf_loader_test kvr_desktop_root kvr)
gtest_discover_tests(pixbuf_loader_test DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KVR_DISPLAY_BPP=")
