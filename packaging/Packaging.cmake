# What `cmake --install` puts in place, and the Debian package made of it (CPack DEB): the
# program, its desktop entry, its icon in the hicolor theme (SVG and PNG sizes), the AppStream
# metainfo, the manual page and the package's documents.

include(GNUInstallDirs)

install(TARGETS overpane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/${OVPANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/${OVPANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES resources/icons/overpane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${OVPANE_APP_ID}.svg)

# Bitmap sizes for panels, trays and software centres that do not draw SVG.
add_executable(ovrendericon packaging/ovrendericon.cpp)
target_link_libraries(ovrendericon PRIVATE Qt6::Gui Qt6::Svg)
set(OV_ICON_PNGS)
foreach(size 16 24 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${OVPANE_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    # A sanitizer build's tool must not fail the build over what the toolkit keeps until exit.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:ovrendericon> ${PROJECT_SOURCE_DIR}/resources/icons/overpane.svg ${size} ${png}
    DEPENDS ovrendericon ${PROJECT_SOURCE_DIR}/resources/icons/overpane.svg
    VERBATIM)
  list(APPEND OV_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian keeps manual pages and changelogs compressed (gzip -9n: no name or time stamp inside).
set(OV_MANPAGE ${CMAKE_BINARY_DIR}/man/overpane.1)
add_custom_command(
  OUTPUT ${OV_MANPAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/overpane.1 ${OV_MANPAGE}
  COMMAND gzip -9nf ${OV_MANPAGE}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/overpane.1
  VERBATIM)
set(OV_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog)
add_custom_command(
  OUTPUT ${OV_CHANGELOG}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog ${OV_CHANGELOG}
  COMMAND gzip -9nf ${OV_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(ov_install_files ALL DEPENDS ${OV_ICON_PNGS} ${OV_MANPAGE}.gz ${OV_CHANGELOG}.gz)
install(FILES ${OV_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${OV_CHANGELOG}.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/overpane)

# The package: `cpack` in the build folder (scripts/package.sh does it all).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME overpane)
set(CPACK_PACKAGE_VENDOR "The Overpane developers")
set(CPACK_PACKAGE_CONTACT "The Overpane developers <maintainers@ovpane.local>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ovpane.local/")
# Dependencies are those of the libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program's icons are SVG, drawn by Qt's SVG icon engine, a plugin it loads at run time (so
# dpkg-shlibdeps cannot see it): without it every icon is missing.
# The Wayland shell integration is built on Qt's private interfaces of one Qt version, which the
# ABI package pins.
if(TARGET Qt6::WaylandClient AND Qt6_VERSION VERSION_EQUAL 6.4.2)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-base-abi (= 6.4.2)")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
endif()
# The program runs xdg-open to show a location (the system settings, a web page); it starts
# without it. In a Wayland session Qt draws through its Wayland platform plugin (loaded at run
# time) and the screen is shared through the desktop portal; an X11 session needs neither.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland, xdg-desktop-portal")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep a window, region, desktop or display in view")
set(CPACK_PACKAGE_DESCRIPTION
    "Overpane keeps chosen screen content in view. Pick a window, a whole desktop
(also one that is not in front), a region, a display, or all windows of one
application, and see it live in a small always-on-top float with its own frame
rate, opacity, corner radius, zoom and pan.

It runs on X11 desktops and has a command line to list sources and open floats
from scripts.")
include(CPack)
