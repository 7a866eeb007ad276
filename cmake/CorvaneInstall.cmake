# Install layout: programs in bin/, shared libraries in the library folder,
# what the program reads at run time in share/corvane/. Nothing installed
# holds a path of the build: the programs find their libraries relative to
# their own folder, so an install runs from whatever prefix it was put in.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

file(RELATIVE_PATH corvaneBinToLib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(CORVANE_INSTALL_RPATH "$ORIGIN/${corvaneBinToLib}")
set(CORVANE_LIBRARY_CONFIG_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/CorvaneLibraryConfig.cmake.in)

# Installs one of the shared libraries that other projects may use: the
# library with its SONAME links, its public headers under include/<target>/,
# and a package config, so that find_package(<target>) gives <target>::<target>.
function(corvane_install_library target)
    cmake_parse_arguments(arg "" "" "HEADERS" ${ARGN})
    add_library(${target}::${target} ALIAS ${target})
    install(TARGETS ${target} EXPORT ${target}Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    install(FILES ${arg_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${target})

    set(configDir ${CMAKE_INSTALL_LIBDIR}/cmake/${target})
    install(EXPORT ${target}Targets NAMESPACE ${target}:: DESTINATION ${configDir})
    set(CORVANE_PACKAGE_NAME ${target})
    configure_package_config_file(${CORVANE_LIBRARY_CONFIG_TEMPLATE}
        ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake
        INSTALL_DESTINATION ${configDir})
    write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
        VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
    install(FILES
        ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake
        ${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
        DESTINATION ${configDir})
endfunction()
