# Install step of the manual page: the font alias's folder under the prefix the
# install is made for, then the page placed like any installed file (DESTDIR too).
set(PLUMORA_MAN_FONTS_DIR "${CMAKE_INSTALL_PREFIX}/${PLUMORA_FONTS_SUBDIR}")
# The user manual installs beside the font alias (share/plumora/manual/).
string(REGEX REPLACE "/fonts$" "/manual" PLUMORA_MAN_MANUAL_DIR "${PLUMORA_MAN_FONTS_DIR}")
configure_file("${PLUMORA_MAN_SOURCE}" "${PLUMORA_MAN_WORK}/plumora.1" @ONLY)
file(INSTALL "${PLUMORA_MAN_WORK}/plumora.1" DESTINATION "${CMAKE_INSTALL_PREFIX}/${PLUMORA_MAN_DIR}")
