# Install step of the systemd user units: the services start the binary of the
# prefix the install is made for (known only now: `cmake --install --prefix`),
# then they are placed like any installed file (DESTDIR too).
if(IS_ABSOLUTE "${PLUMORA_UNITS_BINDIR}")
  set(PLUMORA_BINARY "${PLUMORA_UNITS_BINDIR}/plumora")
else()
  set(PLUMORA_BINARY "${CMAKE_INSTALL_PREFIX}/${PLUMORA_UNITS_BINDIR}/plumora")
endif()
foreach(unit IN LISTS PLUMORA_UNITS_SERVICES)
  configure_file("${PLUMORA_UNITS_SOURCE}/${unit}.in" "${PLUMORA_UNITS_WORK}/${unit}" @ONLY)
  file(INSTALL "${PLUMORA_UNITS_WORK}/${unit}" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
endforeach()
