# Two Debian packages from one install: qh74t20-tool, the window, and qh74t20-cli, the
# command line with the service and the simulator. A gateway installs the second alone,
# without Qt's widgets, OpenGL, X or the CJK fonts; the window depends on it, so an
# upgrade from the single package of 1.2 keeps the programs it had.
include(GNUInstallDirs)
install(TARGETS qh74t20-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT window)
install(TARGETS qh74t20-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT service)
if(TARGET qh74t20-sim)
    install(TARGETS qh74t20-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT service)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qh74t20-tool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ORVENTA)
set(CPACK_PACKAGE_CONTACT "QH74T20 tool maintainers <maintainers@orventa.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL service window)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE qh74t20-tool)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.orventa.example)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A cross build names its target; dpkg names the machine's own.
set(QH74_DEB_ARCH "" CACHE STRING "The Debian architecture of the packages (empty: dpkg's own)")
if(QH74_DEB_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QH74_DEB_ARCH})
endif()

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME qh74t20-cli)
set(CPACK_COMPONENT_SERVICE_DESCRIPTION "QH74T20 illuminance sensors from the command line and as a service
qh74t20-cli finds, reads, sets up and watches QH74T20 illuminance sensors on
an RS-485 line over Modbus RTU, directly or behind a serial server: it
commissions a bus from a plan, backs sensors up and restores them, and keeps
the site's light record with its daily light integral.

Its watch brings a bus into a site's monitoring, MQTT with Home Assistant
discovery, Prometheus metrics, a status page and Modbus TCP, and switches
lamps and shade screens by zone. It runs unattended as the systemd service
qh74t20-watch@.service. qh74t20-sim simulates sensors and relay boards for
trying it all without hardware. Nothing of a desktop is needed.")
# The status page's charts are served from the system's own Chart.js.
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "libjs-chart.js")
# The programs came in qh74t20-tool until 1.3.
set(CPACK_DEBIAN_SERVICE_PACKAGE_REPLACES "qh74t20-tool (<< 1.3.0)")
set(CPACK_DEBIAN_SERVICE_PACKAGE_BREAKS "qh74t20-tool (<< 1.3.0)")
# The watch service's user is made when the package is configured.
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/debian/postinst)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME qh74t20-tool)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_WINDOW_DESCRIPTION "set up and watch QH74T20 illuminance sensors over Modbus RTU
A desktop tool, in Simplified Chinese, for a QH74T20 illuminance sensor on an
RS-485 line: read its registers once or on a timer, write its parameters, read
and change its bus address, and follow every frame as hex text.

Around the window: a finder for sensors of unknown address or baud rate, a
watch of a whole bus that tells which sensor a hand covers, the line's figures
in the status bar, a CSV log of the readings and a trend chart. The command
line and the service come with it, in qh74t20-cli.")
# What the libraries do not tell: the window's face and Qt's Chinese texts.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
include(CPack)
cpack_add_component(service)
cpack_add_component(window DEPENDS service)
