# What every Debian multiarch cross build shares, for the triplet its toolchain file
# names. The target's libraries live beside the build machine's in /usr, in their own
# lib/<triplet>, so the search stays in /usr and only its architecture changes. What
# the build runs of ours goes under the toolchain file's qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QH74_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QH74_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QH74_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig")
# Qt's build tools (moc, rcc) are the build machine's: its own CMake packages name them.
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
    OUTPUT_VARIABLE build_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${build_multiarch}/cmake)
