# Installed layout and the Debian and RPM packages, made by scripts/package.sh with cpack.
# Name, version, description, window title and identifier are read from the manifest's source,
# so each is written in one place only.
include(GNUInstallDirs)

set(pendrake_manifest_source ${CMAKE_SOURCE_DIR}/manifest/manifest.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pendrake_manifest_source}
                                                             ${CMAKE_SOURCE_DIR}/packaging/run-depends
                                                             ${CMAKE_SOURCE_DIR}/packaging/run-recommends)
file(READ ${pendrake_manifest_source} pendrake_manifest_text)

# Sets <out> to the string literal that follows "<pattern> =" in the manifest's source.
function(pendrake_manifest_value out pattern)
  if(NOT pendrake_manifest_text MATCHES "${pattern} =[ \t\r\n]*\"([^\"]*)\"")
    message(FATAL_ERROR "manifest/manifest.cpp sets no ${pattern}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

pendrake_manifest_value(PENDRAKE_NAME "kProductName")
pendrake_manifest_value(PENDRAKE_VERSION "kVersion")
pendrake_manifest_value(PENDRAKE_DESCRIPTION "kDescription")
pendrake_manifest_value(PENDRAKE_IDENTIFIER "kIdentifier")
pendrake_manifest_value(PENDRAKE_TITLE "window\\.title")

file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/run-depends pendrake_run_depends REGEX "^[^#]")
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/run-recommends pendrake_run_recommends REGEX "^[^#]")

set(packaging ${CMAKE_BINARY_DIR}/packaging)
# Wayland names the window by the application id, X11 by the program name (the entry's own
# name): StartupWMClass lets the desktop match the window to this entry under both.
configure_file(${CMAKE_SOURCE_DIR}/packaging/pendrake.desktop.in
               ${packaging}/${PENDRAKE_NAME}.desktop @ONLY)

# The build fails on an entry that desktop-file-validate finds fault with.
find_program(PENDRAKE_DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
add_custom_command(
  OUTPUT ${packaging}/desktop-entry.checked
  COMMAND sh -c "out=$(\"$1\" \"$2\" 2>&1); status=$?; [ -z \"$out\" ] || echo \"$out\"; \
[ $status -eq 0 ] && ! echo \"$out\" | grep -q -e error -e warning" sh
          ${PENDRAKE_DESKTOP_FILE_VALIDATE} ${packaging}/${PENDRAKE_NAME}.desktop
  COMMAND ${CMAKE_COMMAND} -E touch ${packaging}/desktop-entry.checked
  DEPENDS ${packaging}/${PENDRAKE_NAME}.desktop
  COMMENT "Validating the desktop entry"
  VERBATIM)
add_custom_target(pendrake_desktop_entry ALL DEPENDS ${packaging}/desktop-entry.checked)

# Debian wants a copyright file, a changelog and a manual page in every package.
string(TIMESTAMP pendrake_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(PENDRAKE_MAINTAINER "${PENDRAKE_NAME} <${PENDRAKE_NAME}@${PENDRAKE_NAME}.invalid>")
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${packaging}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${packaging}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/pendrake.1.in ${packaging}/${PENDRAKE_NAME}.1 @ONLY)
foreach(page changelog ${PENDRAKE_NAME}.1)
  add_custom_command(
    OUTPUT ${packaging}/${page}.gz
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${packaging}/${page} ${packaging}/${page}.gz
    DEPENDS ${packaging}/${page}
    VERBATIM)
endforeach()
add_custom_target(pendrake_docs ALL DEPENDS ${packaging}/changelog.gz ${packaging}/${PENDRAKE_NAME}.1.gz)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS pendrake RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging}/${PENDRAKE_NAME}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Linux uses the PNG icons of the manifest's list; icon.icns and icon.ico are for other systems.
set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES icons/32x32.png DESTINATION ${hicolor}/32x32/apps RENAME ${PENDRAKE_NAME}.png)
install(FILES icons/128x128.png DESTINATION ${hicolor}/128x128/apps RENAME ${PENDRAKE_NAME}.png)
install(FILES icons/128x128@2x.png DESTINATION ${hicolor}/128x128@2/apps
        RENAME ${PENDRAKE_NAME}.png)
install(FILES ${packaging}/copyright ${packaging}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PENDRAKE_NAME})
install(FILES ${packaging}/${PENDRAKE_NAME}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR "DEB;RPM")
set(CPACK_PACKAGE_NAME ${PENDRAKE_NAME})
set(CPACK_PACKAGE_VERSION ${PENDRAKE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PENDRAKE_DESCRIPTION})
# Debian requires a long description after the summary; it says what the package holds.
set(CPACK_PACKAGE_DESCRIPTION "The ${PENDRAKE_TITLE} program, its desktop entry and its icons.")
set(CPACK_PACKAGE_CONTACT ${PENDRAKE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
list(JOIN pendrake_run_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
list(JOIN pendrake_run_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
# Every TeX package a document may need.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "texlive-full")

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
# RPM's own word for no vendor, not CPack's placeholder publisher.
set(CPACK_RPM_PACKAGE_VENDOR unknown)
set(CPACK_RPM_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})

# Package names differ between RPM distributions; the programs a compile runs do not.
set(CPACK_RPM_PACKAGE_REQUIRES "/usr/bin/xetex, /usr/bin/xdvipdfmx, /usr/bin/bibtex, /usr/bin/biber")
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none")
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
     /usr/share/applications /usr/share/icons /usr/share/icons/hicolor
     /usr/share/icons/hicolor/32x32 /usr/share/icons/hicolor/32x32/apps
     /usr/share/icons/hicolor/128x128 /usr/share/icons/hicolor/128x128/apps
     /usr/share/icons/hicolor/128x128@2 /usr/share/icons/hicolor/128x128@2/apps
     /usr/share/doc /usr/share/man /usr/share/man/man1)

include(CPack)
