# Debian's cross build for armhf (debian.cmake): its compiler, its libraries from the
# multiarch archive, and qemu to run what the build runs.
set(QH74_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
