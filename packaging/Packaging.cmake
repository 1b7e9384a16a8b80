# The service files and the Debian package (cpack -G DEB in the build tree).

install(CODE "
  set(VX_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(VX_BINARY_DIR \"${PROJECT_BINARY_DIR}\")
  set(VX_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(VX_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(VX_INSTALL_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallService.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "customwebblocks developers <customwebblocks@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dashboard server for custom web blocks of a simulation host")
# The summary above is the first line; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"vx_hmi_server loads the customwebblocks plug-in module, runs a block-diagram
model and serves its gauges, sliders, switches, buttons and lamps to web
browsers over HTTP and WebSocket, as an operator dashboard.

The package ships a systemd unit, customwebblocks.service, which is not
enabled on installation; its options are read from
/etc/default/customwebblocks.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The runtime dependencies come from the libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
# Installed with prefix /usr (under DESTDIR), so that the option file lands in
# /etc (see InstallService.cmake).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
configure_file(${CMAKE_CURRENT_LIST_DIR}/conffiles ${PROJECT_BINARY_DIR}/packaging/control/conffiles COPYONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/postinst ${PROJECT_BINARY_DIR}/packaging/control/postinst COPYONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/prerm ${PROJECT_BINARY_DIR}/packaging/control/prerm COPYONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/postrm ${PROJECT_BINARY_DIR}/packaging/control/postrm COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/packaging/control/conffiles
    ${PROJECT_BINARY_DIR}/packaging/control/postinst
    ${PROJECT_BINARY_DIR}/packaging/control/prerm
    ${PROJECT_BINARY_DIR}/packaging/control/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
