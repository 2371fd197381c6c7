# The programs go to bin/; CPack makes a Debian package of the whole install.
include(GNUInstallDirs)
install(TARGETS qh74t20-tool qh74t20-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET qh74t20-sim)
    install(TARGETS qh74t20-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qh74t20-tool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ORVENTA)
set(CPACK_PACKAGE_CONTACT "QH74T20 tool maintainers <maintainers@orventa.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "set up and watch QH74T20 illuminance sensors over Modbus RTU")
# CPack makes the extended description of this: a line each, a blank line a paragraph.
set(CPACK_PACKAGE_DESCRIPTION "A desktop tool, in Simplified Chinese, for a QH74T20 illuminance sensor on an
RS-485 line: read its registers once or on a timer, write its parameters, read
and change its bus address, and follow every frame as hex text.

Around the window: a finder for sensors of unknown address or baud rate, a
watch of a whole bus that tells which sensor a hand covers, the line's figures
in the status bar, a CSV log of the readings and a trend chart. qh74t20-cli
does the same from scripts, commissions a bus from a plan, backs sensors up
and restores them, and brings readings into a site's monitoring: MQTT with
Home Assistant discovery, Prometheus metrics, and the systemd service
qh74t20-watch@.service for unattended gateways. qh74t20-sim simulates
sensors for trying it all without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.orventa.example)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries do not tell: the window's face, Qt's Chinese texts and the status
# page's charts, served from the system's own Chart.js.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-translations-l10n, libjs-chart.js")
# The watch service's user is made when the package is configured.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
