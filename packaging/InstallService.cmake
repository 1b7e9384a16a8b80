# Install step for the service files (install(SCRIPT)): the unit names the
# installed program, so it is written for the prefix of this install, and the
# option file goes to /etc for the /usr prefix (the package), else to
# PREFIX/etc. VX_SOURCE_DIR and VX_BINARY_DIR are set by the caller.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(VX_SYSCONFDIR "/etc")
else()
  set(VX_SYSCONFDIR "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(VX_BINDIR "${CMAKE_INSTALL_PREFIX}/${VX_INSTALL_BINDIR}")
set(VX_MODELDIR "${CMAKE_INSTALL_PREFIX}/${VX_INSTALL_DATADIR}/customwebblocks/models")
set(VX_DOCDIR "${CMAKE_INSTALL_PREFIX}/${VX_INSTALL_DOCDIR}")
configure_file("${VX_SOURCE_DIR}/packaging/customwebblocks.service.in"
               "${VX_BINARY_DIR}/packaging/customwebblocks.service" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE
     FILES "${VX_BINARY_DIR}/packaging/customwebblocks.service")
file(INSTALL DESTINATION "${VX_SYSCONFDIR}/default" TYPE FILE
     RENAME customwebblocks FILES "${VX_SOURCE_DIR}/packaging/customwebblocks.default")
# The package's copyright file (Debian's machine-readable format).
file(INSTALL DESTINATION "${VX_DOCDIR}" TYPE FILE FILES "${VX_SOURCE_DIR}/packaging/copyright")
