# The rest of the install (corvane; the bus engine and the DoIP entity are
# installed where they are built) and the Debian package made of it with
# "cpack -G DEB" in a Release build folder.
install(TARGETS corvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The database libraries are the program's own: no headers, no link for
# the linker.
install(TARGETS dbcbase fibexbase LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
# The demo's key library is installed by its own rule (peers/ecukey): a link
# that scripts/run.sh leaves in the source's demo folder is not taken along.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/corvane/demo
    PATTERN "*.so" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/app/log4qt.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/corvane)

set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Ostrel VELK")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Desktop tool for in-vehicle bus traffic (CAN, CAN FD, LIN, FlexRay)")
set(CPACK_PACKAGE_DESCRIPTION
    "Live trace, signal windows, node simulation, logging and replay, device configuration and UDS diagnostics, with its own bus engine serving virtual devices, the ldfcore and utilbase libraries and a demo project.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ostrel VELK <corvane@velk.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Depends are what dpkg-shlibdeps finds the installed programs and libraries
# linked against: the runtime packages of Qt, QCustomPlot, zlib and the C++
# runtime, never their -dev packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Intel HEX download images are converted with srec_cat.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS srecord)
include(CPack)
