# Debian's cross build for arm64 (debian.cmake): its compiler, its libraries from the
# multiarch archive, and qemu to run what the build runs.
set(QH74_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
